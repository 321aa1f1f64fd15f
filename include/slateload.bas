Attribute VB_Name = "Slateload"
' slateload.dll for VBA (Office 2010 and later, 32- or 64-bit; the #Else
' branch also serves VBA before Office 2010). Import this module (VBA editor:
' File > Import File), and put the slateload.dll of Office's bitness where
' Windows finds it (Office's folder, the system folders, the PATH), or give
' Lib its full path. 64-bit Office loads the 64-bit DLL only, 32-bit Office
' the 32-bit one: both are called slateload.dll, and take the same calls.
'
' SlateLoad and SlateSave take the path in the ANSI code page (VBA converts a
' String for them); SlateLoadPath and SlateSavePath below pass it as UTF-16
' to SlateLoadW and SlateSaveW through StrPtr, so any file name works. Each
' returns 1 on success and 0 otherwise; after a 0, Err.LastDllError holds
' the reason (a Windows error code, or one of SLATELOAD_ERROR_* below).
' SlateLastReplacements tells what this thread's last call replaced: the
' geta marks its conversion wrote (either mode), and 1 in questionMarks
' when a save wrote "?" for Unicode text that code page 932 lacks.
Option Explicit

Public Const SLATELOAD_MODE_SJIS_TO_JIS As Long = 1   ' Shift_JIS to JIS
Public Const SLATELOAD_MODE_JIS_TO_SJIS As Long = 2   ' JIS to Shift_JIS

Public Const SLATELOAD_ERROR_EMPTY_FILE As Long = &H20000001
Public Const SLATELOAD_ERROR_NO_TEXT As Long = &H20000002
Public Const SLATELOAD_ERROR_FILE_TOO_LARGE As Long = &H20000003
Public Const SLATELOAD_ERROR_NOT_A_DISK_FILE As Long = &H20000004
Public Const SLATELOAD_ERROR_CONVERSION As Long = &H20000005
Public Const SLATELOAD_ERROR_CLIPBOARD_REFUSED As Long = &H20000006
Public Const SLATELOAD_ERROR_CHARACTERS_REPLACED As Long = &H20000007   ' after a 1: some characters were replaced
Public Const SLATELOAD_ERROR_CLIPBOARD_BUSY As Long = &H20000008        ' another window had the clipboard open
Public Const SLATELOAD_ERROR_NOT_DELETED As Long = &H20000009           ' after a 1: the delete flag's deletion failed

#If Win64 Then
' 64-bit Office: the 64-bit slateload.dll. A pointer is a LongPtr.
Public Declare PtrSafe Function SlateLoad Lib "slateload.dll" (ByVal path As String, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare PtrSafe Function SlateSave Lib "slateload.dll" (ByVal path As String, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare PtrSafe Function SlateLoadW Lib "slateload.dll" (ByVal path As LongPtr, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare PtrSafe Function SlateSaveW Lib "slateload.dll" (ByVal path As LongPtr, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare PtrSafe Function SlateLastReplacements Lib "slateload.dll" (ByRef getaMarks As Long, ByRef questionMarks As Long) As Long
#Else
' 32-bit Office: the 32-bit slateload.dll. A pointer is a Long; a plain
' Declare works in every VBA of 32 bits, before Office 2010 too.
Public Declare Function SlateLoad Lib "slateload.dll" (ByVal path As String, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare Function SlateSave Lib "slateload.dll" (ByVal path As String, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare Function SlateLoadW Lib "slateload.dll" (ByVal path As Long, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare Function SlateSaveW Lib "slateload.dll" (ByVal path As Long, ByVal mode As Long, ByVal deleteFlag As Long) As Long
Public Declare Function SlateLastReplacements Lib "slateload.dll" (ByRef getaMarks As Long, ByRef questionMarks As Long) As Long
#End If

' FILE's text onto the clipboard, converted first by mode; any file name.
Public Function SlateLoadPath(ByVal path As String, ByVal mode As Long, Optional ByVal deleteFlag As Long = 0) As Long
    SlateLoadPath = SlateLoadW(StrPtr(path), mode, deleteFlag)
End Function

' The clipboard's text into FILE, converted first by mode; any file name.
Public Function SlateSavePath(ByVal path As String, ByVal mode As Long, Optional ByVal deleteFlag As Long = 0) As Long
    SlateSavePath = SlateSaveW(StrPtr(path), mode, deleteFlag)
End Function
