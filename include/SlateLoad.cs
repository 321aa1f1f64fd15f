// slateload.dll for .NET (P/Invoke): the wide exports, which take any file
// name as UTF-16, and what the last call replaced. Ship the DLL that matches
// the process: the 32-bit one for an x86 process, the 64-bit one for x64 (an
// AnyCPU program runs at the bitness of its process; runtimes/win-x86/native/
// and runtimes/win-x64/native/ in a NuGet package). CallingConvention.Winapi
// is __stdcall on x86 and the one convention on x64.
//
// Each call returns 1 on success and 0 otherwise; after a 0,
// Marshal.GetLastWin32Error() gives the reason (a Windows error code, or one
// of the Error* codes below). Load and Save throw it as a Win32Exception.
using System.ComponentModel;
using System.Runtime.InteropServices;

namespace SlateloadInterop
{
    public static class Slateload
    {
        public const int SjisToJis = 1;  // SLATELOAD_MODE_SJIS_TO_JIS
        public const int JisToSjis = 2;  // SLATELOAD_MODE_JIS_TO_SJIS

        public const int ErrorEmptyFile = 0x20000001;           // SLATELOAD_ERROR_EMPTY_FILE
        public const int ErrorNoText = 0x20000002;              // SLATELOAD_ERROR_NO_TEXT
        public const int ErrorFileTooLarge = 0x20000003;        // SLATELOAD_ERROR_FILE_TOO_LARGE
        public const int ErrorNotADiskFile = 0x20000004;        // SLATELOAD_ERROR_NOT_A_DISK_FILE
        public const int ErrorConversion = 0x20000005;          // SLATELOAD_ERROR_CONVERSION
        public const int ErrorClipboardRefused = 0x20000006;    // SLATELOAD_ERROR_CLIPBOARD_REFUSED
        public const int ErrorCharactersReplaced = 0x20000007;  // SLATELOAD_ERROR_CHARACTERS_REPLACED, after a 1
        public const int ErrorClipboardBusy = 0x20000008;       // SLATELOAD_ERROR_CLIPBOARD_BUSY
        public const int ErrorNotDeleted = 0x20000009;          // SLATELOAD_ERROR_NOT_DELETED, after a 1

        // FILE's text onto the clipboard, converted first by mode.
        [DllImport("slateload.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true,
                   CallingConvention = CallingConvention.Winapi)]
        public static extern int SlateLoadW(string path, int mode, int deleteFlag);

        // The clipboard's text into FILE, converted first by mode.
        [DllImport("slateload.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true,
                   CallingConvention = CallingConvention.Winapi)]
        public static extern int SlateSaveW(string path, int mode, int deleteFlag);

        // What this thread's last call replaced: the geta marks its conversion
        // wrote (either mode), and 1 in questionMarks when a save wrote "?" for
        // Unicode text that code page 932 lacks. 1, or 0 when this thread's last
        // call is not the DLL's last.
        [DllImport("slateload.dll", ExactSpelling = true, SetLastError = true,
                   CallingConvention = CallingConvention.Winapi)]
        public static extern int SlateLastReplacements(out int getaMarks, out int questionMarks);

        public static void Load(string path, int mode, bool delete = false)
        {
            if (SlateLoadW(path, mode, delete ? 1 : 0) != 1) throw new Win32Exception(Marshal.GetLastWin32Error());
        }

        public static void Save(string path, int mode, bool delete = false)
        {
            if (SlateSaveW(path, mode, delete ? 1 : 0) != 1) throw new Win32Exception(Marshal.GetLastWin32Error());
        }
    }
}
