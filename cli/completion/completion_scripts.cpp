// What `slateload --generate KIND` prints: the bash and the zsh completion,
// made from the program's tables of commands and options (options.cpp) and
// the engine's kernel list, and the option table itself, one row a line.
// The build installs the two completions it prints; nothing lists an
// option by hand.
#include <cstdio>
#include <cstring>
#include <string>

#include "../../convert/kernel_registry.h"
#include "../block_conversion.h"
#include "../options.h"

namespace {

// This program's commands (load and save only where they are built in).
template <class Visit>
void ForEachCommand(Visit visit) {
    // Both completions walk the commands through here, in the order of COMMANDS. PrintTable reads
    // COMMANDS directly, so its rows can also name a command that FindCommand does not find.
    for (size_t i = 0; i < COMMAND_COUNT; ++i)
        if (FindCommand(COMMANDS[i].name) != nullptr) visit(COMMANDS[i]);
}

// Every option needs a longName, since it goes into the string untested.
std::string LongForm(const Option& option) { return std::string("--") + option.longName; }
// Call this only when shortName is not 0, since 0 marks an option without a short form.
std::string ShortForm(const Option& option) { return std::string("-") + option.shortName; }

// The values a shell offers for the option, separated by spaces; empty when
// there are none to list (files are completed apart).
std::string ValueWords(const Option& option) {
    // Both kinds keep their list in words, already separated by spaces, so words must not be null
    // for them.
    if (option.values == Values::WORDS || option.values == Values::NAMES) return option.words;
    if (option.values != Values::THREAD_COUNTS) return "";
    std::string counts;
    // Both ends count: with MOST_THREADS at 3 this gives "0 1 2 3".
    for (int count = 0; count <= MOST_THREADS; ++count) counts += (count == 0 ? "" : " ") + std::to_string(count);
    return counts;
}

// The names go into a quoted echo in bash and bare into an array in zsh, so a kernel name has to
// be one plain word without spaces or quotes.
std::string KernelNames() {
    std::string names;
    for (const Kernel& kernel : KERNELS) names += (names.empty() ? "" : " ") + std::string(kernel.name);
    return names;
}

// A help of several lines as one.
std::string OneLine(const char* text) {
    std::string line(text);
    // A line break inside a zsh spec or a table row would split it, so each becomes one space and
    // the length stays the same.
    for (char& c : line)
        if (c == '\n') c = ' ';
    return line;
}

// `text` inside single quotes of a shell.
std::string InQuotes(const std::string& text) {
    std::string quoted;
    // A shell has no escape inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: don't becomes don'\''t. The outer quotes are left to the caller.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
}

// ------------------------------------------------------------------ bash

const char BASH_HEAD[] = R"BASH(# bash completion of slateload, printed by `slateload --generate complete-bash`
# from the program's tables: its commands, their options and the values
# those take, file names, and the names of the engine's kernels for
# SLATELOAD_KERNEL. Installed as
# /usr/share/bash-completion/completions/slateload.
#
# Names are only listed, never evaluated: compgen's output is read line by
# line into COMPREPLY, with no word splitting or globbing of its own.

_slateload_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

)BASH";

// The part that reads the command line; the functions above it, made from
// the tables, say what each command has.
const char BASH_TAIL[] = R"BASH(
# Whether the word is an option of the command that takes the next word as
# its value: a long one, or a group of short ones that ends with one (-qT).
_slateload_takes_value() {
    local flags= values= longs= i letter group
    _slateload_letters "$1"
    case $2 in
    --*=*) return 1 ;;
    --*) [[ " $longs " == *" $2 "* ]]; return ;;
    esac
    group=${2#-}
    for ((i = 0; i < ${#group}; i++)); do
        letter=${group:i:1}
        if [[ -n $values && $letter == ["$values"] ]]; then
            ((i == ${#group} - 1))
            return
        fi
        [[ -n $flags && $letter == ["$flags"] ]] || return 1
    done
    return 1
}

_slateload() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # SLATELOAD_KERNEL=... in front of the program, where bash hands it over.
    if [[ $cur == SLATELOAD_KERNEL=* ]]; then
        _slateload_reply -P SLATELOAD_KERNEL= -W "$(_slateload_kernels)" -- "${cur#SLATELOAD_KERNEL=}"
        return 0
    fi

    # The program is the first word that is not an assignment; its own
    # options come before the command's name, the command's after it.
    local program=0
    while ((program < COMP_CWORD)) && [[ ${COMP_WORDS[program]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
        ((program++))
    done
    local i word command= named= ended= operands=0
    for ((i = program + 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=1
        elif [[ -z $ended && $word == -?* ]]; then
            # bash splits --threads=4 into --threads, = and 4.
            if [[ $word == --* && ${COMP_WORDS[i + 1]} == = ]]; then
                ((i += 2))
            elif _slateload_takes_value "$command" "$word"; then
                ((i++))
            fi
        elif [[ -z $named ]]; then
            command=$word
            named=1
            ended=
        else
            ((operands++))
        fi
    done

    if [[ -z $ended ]]; then
        # A value: after the option's '=' (a word of its own, or in the
        # word where '=' breaks no words), or the word after the option.
        if [[ $cur == = && $prev == --* ]]; then
            _slateload_values "$command" "$prev" ""
            return 0
        fi
        if [[ $prev == = ]] && ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
            _slateload_values "$command" "${COMP_WORDS[COMP_CWORD - 2]}" "$cur"
            return 0
        fi
        if [[ $cur == --*=* ]]; then
            _slateload_values "$command" "${cur%%=*}" "${cur#*=}" && COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
            return 0
        fi
        if ((COMP_CWORD > program + 1)) && [[ $prev == -?* ]] && _slateload_takes_value "$command" "$prev"; then
            local option=$prev
            [[ $option == --* ]] || option=-${option: -1}
            _slateload_values "$command" "$option" "$cur"
            return 0
        fi
        if [[ $cur == -* ]]; then
            _slateload_options "$command" "$cur"
            return 0
        fi
    fi
    if [[ -z $named ]]; then
        _slateload_reply -W "$(_slateload_commands) $(_slateload_options_of '')" -- "$cur"
        return 0
    fi
    _slateload_operands "$command" "$operands" "$cur"
    return 0
}

complete -F _slateload slateload
)BASH";

// Writes the fixed head, then one shell function after another made from the tables, then the
// fixed tail that calls them. The function names and the meaning of $1, $2 and $3 are a contract
// with BASH_TAIL: change them in both places.
void PrintBash(FILE* stream) {
    std::fputs(BASH_HEAD, stream);
    std::fprintf(stream, "_slateload_kernels() {\n    echo '%s'\n}\n\n", KernelNames().c_str());
    std::string commands;
    ForEachCommand(
        [&](const Command& command) { commands += (commands.empty() ? "" : " ") + std::string(command.name); });
    std::fprintf(stream, "_slateload_commands() {\n    echo '%s'\n}\n\n", commands.c_str());

    // Per command ('' for the program's own options): its options, and its
    // letters with and without a value.
    struct Scope {
        const char* name;
        unsigned bit;
    };
    std::string table;
    // The program's own options come first under the empty name, then each command. The three case
    // statements below share this walk, so they cover the same scopes and a $1 that is empty,
    // before any command is typed, finds its branch.
    auto scopes = [&](auto visit) {
        visit(Scope{"", PROGRAM_ALONE});
        ForEachCommand([&](const Command& command) { visit(Scope{command.name, command.bit}); });
    };
    std::fputs(
        "# A command's options ('': the program's own), one word each.\n_slateload_options_of() {\n    case $1 in\n",
        stream);
    scopes([&](const Scope& scope) {
        std::string words;
        for (size_t i = 0; i < OPTION_COUNT; ++i) {
            const Option& option = OPTIONS[i];
            // commands is a set of bits, so one option can turn up under several scopes.
            if ((option.commands & scope.bit) == 0) continue;
            // An option with the long name threads and the short name T adds "--threads -T";
            // without a short name only the long form is added.
            words += (words.empty() ? "" : " ") + LongForm(option);
            if (option.shortName != 0) words += " " + ShortForm(option);
        }
        // A command's operands may begin with a dash, so the word that ends its options is offered
        // too; it has no row in OPTIONS.
        if (scope.bit != PROGRAM_ALONE) words += " --";
        std::fprintf(stream, "    '%s') echo '%s' ;;\n", scope.name, words.c_str());
    });
    std::fputs("    esac\n}\n\n", stream);
    std::fputs("_slateload_options() {\n    _slateload_reply -W \"$(_slateload_options_of \"$1\")\" -- \"$2\"\n}\n\n",
               stream);

    std::fputs(
        "# A command's short options without a value and with one, and its long\n"
        "# options that take the next word as their value.\n"
        "_slateload_letters() {\n    case $1 in\n",
        stream);
    // The generated branch assigns flags, values and longs without declaring them. They are the
    // locals of _slateload_takes_value, which bash lets a called function set. For an unknown
    // command no branch matches and they stay empty, so no option is taken to have a value.
    scopes([&](const Scope& scope) {
        std::string flags, values, longs;
        for (size_t i = 0; i < OPTION_COUNT; ++i) {
            const Option& option = OPTIONS[i];
            if ((option.commands & scope.bit) == 0) continue;
            // Only a required argument may be the next word. An option with an optional one counts
            // as a flag here, because its value has to be attached and the word after it is
            // something else.
            if (option.shortName != 0) (option.argument == Argument::REQUIRED ? values : flags) += option.shortName;
            if (option.argument == Argument::REQUIRED) longs += (longs.empty() ? "" : " ") + LongForm(option);
        }
        std::fprintf(stream, "    '%s') flags='%s' values='%s' longs='%s' ;;\n", scope.name, flags.c_str(),
                     values.c_str(), longs.c_str());
    });
    std::fputs("    esac\n}\n\n", stream);

    std::fputs(
        "# The values of option $2 of command $1 that start with $3; false when\n"
        "# it takes none.\n"
        "_slateload_values() {\n    case $1:$2 in\n",
        stream);
    scopes([&](const Scope& scope) {
        for (size_t i = 0; i < OPTION_COUNT; ++i) {
            const Option& option = OPTIONS[i];
            // Options with an optional argument stay in, unlike in _slateload_letters, because
            // --name=value still needs its values completed. Those without an argument fall to the
            // last branch, which returns 1.
            if ((option.commands & scope.bit) == 0 || option.argument == Argument::NONE) continue;
            // The pattern is matched against "$1:$2", so an option threads with the short name T
            // gives "convert:--threads | convert:-T" under a command convert, and ":--threads"
            // under the program's own scope.
            std::string forms = std::string(scope.name) + ":" + LongForm(option);
            if (option.shortName != 0) forms += " | " + std::string(scope.name) + ":" + ShortForm(option);
            // An option whose value cannot be listed still gets a branch: it offers nothing but
            // succeeds, which keeps it apart from an option that takes no value.
            std::string action = "COMPREPLY=()";
            if (option.values == Values::FILES)
                action = "compopt -o filenames 2>/dev/null; _slateload_reply -f -- \"$3\"";
            else if (!ValueWords(option).empty()) action = "_slateload_reply -W '" + ValueWords(option) + "' -- \"$3\"";
            std::fprintf(stream, "    %s) %s ;;\n", forms.c_str(), action.c_str());
        }
    });
    // The tail relies on this status: for --name=value it puts "--name=" back in front of the
    // replies only when the function succeeds.
    std::fputs("    *) return 1 ;;\n    esac\n}\n\n", stream);

    std::fputs(
        "# What command $1 takes after its options, $2 of them given already.\n"
        "_slateload_operands() {\n    case $1 in\n",
        stream);
    // A command with another kind of operand gets no branch, and COMPREPLY stays empty as
    // _slateload set it. For a command name, $2 is the number of operands already typed, so only
    // the first is completed.
    ForEachCommand([&](const Command& command) {
        if (command.operands == Operands::FILES)
            std::fprintf(stream, "    %s) compopt -o filenames 2>/dev/null; _slateload_reply -f -- \"$3\" ;;\n",
                         command.name);
        else if (command.operands == Operands::COMMAND)
            std::fprintf(stream, "    %s) (($2 == 0)) && _slateload_reply -W \"$(_slateload_commands)\" -- \"$3\" ;;\n",
                         command.name);
    });
    std::fputs("    esac\n}\n", stream);
    // The tail goes last because it ends by registering _slateload, which needs the functions
    // printed above once it runs.
    std::fputs(BASH_TAIL, stream);
}

// ------------------------------------------------------------------- zsh

// A row as _arguments takes it: one spec per name.
std::string ZshSpecs(const Option& option, const char* indent) {
    const std::string help = OneLine(option.help);
    std::string escaped;
    // The help stands between square brackets in the spec, so its own brackets and backslashes are
    // escaped for _arguments: "a [b]" becomes "a \[b\]". The quoting for the shell is a second
    // layer, added in spec below.
    for (const char c : help) escaped += c == '[' || c == ']' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    // --help and the program's own options stand alone.
    const bool alone = (option.commands & PROGRAM_ALONE) != 0 || std::strcmp(option.longName, "help") == 0;
    // The list in front names what is no longer offered once this option is on the line: "(- *)"
    // drops all other options and the operands, while "(-T --threads)" drops only the option's own
    // two names.
    std::string excluded = alone ? "(- *)" : "(";
    if (!alone) {
        if (option.shortName != 0) excluded += ShortForm(option) + " ";
        excluded += LongForm(option) + ")";
    }
    std::string value;
    if (option.argument != Argument::NONE) {
        // An action of one space tells _arguments that a value is expected but none can be
        // suggested.
        std::string action = " ";
        if (option.values == Values::FILES) action = "_files";
        else if (!ValueWords(option).empty()) action = "(" + ValueWords(option) + ")";
        // Two colons make the value optional, one makes it required. valueName goes in untested,
        // so an option that takes an argument must have one.
        value = (option.argument == Argument::OPTIONAL ? "::" : ":") + std::string(option.valueName) + ":" + action;
    }
    // Each spec ends with a backslash and a line end, so the caller must print another line of the
    // same _arguments command after it. With the short name T, the value name N and the words 0 1,
    // the result is '(-T --threads)-T+[help]:N:(0 1)' before the backslash.
    auto spec = [&](const std::string& name, const char* takes) {
        return std::string(indent) + "'" + InQuotes(excluded + name + takes + "[" + escaped + "]" + value) + "' \\\n";
    };
    std::string specs;
    const bool required = option.argument == Argument::REQUIRED;
    // For a required value "+" accepts it in the same word or the next; "-" accepts an optional
    // value only in the same word.
    if (option.shortName != 0)
        specs += spec(ShortForm(option), option.argument == Argument::NONE ? "" : required ? "+" : "-");
    // Likewise for the long form: "=" accepts the value after an equals sign or as the next word,
    // "=-" only after the equals sign.
    specs += spec(LongForm(option), option.argument == Argument::NONE ? "" : required ? "=" : "=-");
    return specs;
}

void PrintZsh(FILE* stream) {
    // The #compdef line must stay the first one printed, since zsh's compinit reads it to learn
    // what the file completes. The file also serves values of SLATELOAD_KERNEL, so that case is
    // settled and returns before any command is looked at.
    std::fputs(
        "#compdef slateload -value-,SLATELOAD_KERNEL,-default-\n"
        "# zsh completion of slateload, printed by `slateload --generate complete-zsh`\n"
        "# from the program's tables: its commands, their options and the values\n"
        "# those take, file names, and the names of the engine's kernels wherever a\n"
        "# value of SLATELOAD_KERNEL is typed. Installed as\n"
        "# /usr/share/zsh/vendor-completions/_slateload, where Debian's zsh looks.\n"
        "\n"
        "if [[ $service == -value-* ]]; then\n"
        "    local -a kernels\n",
        stream);
    std::fprintf(stream, "    kernels=(%s)\n", KernelNames().c_str());
    std::fputs(
        "    _wanted kernels expl 'slateload kernel' compadd -a kernels\n"
        "    return\n"
        "fi\n"
        "\n"
        "local -a commands\n"
        "commands=(\n",
        stream);
    // _describe splits each entry at the first colon into name and description, so a command's
    // name must not contain a colon.
    ForEachCommand([&](const Command& command) {
        std::fprintf(stream, "    '%s'\n",
                     InQuotes(std::string(command.name) + ":" + OneLine(command.summary)).c_str());
    });
    // With -C and the "->" actions, _arguments changes curcontext, state, line and opt_args, so
    // they are made local first. ret starts at 1 and becomes 0 only when a step below succeeds.
    std::fputs(
        ")\n"
        "local curcontext=$curcontext state state_descr line ret=1\n"
        "typeset -A opt_args\n"
        "_arguments -C -s -S \\\n",
        stream);
    for (size_t i = 0; i < OPTION_COUNT; ++i)
        if ((OPTIONS[i].commands & PROGRAM_ALONE) != 0) std::fputs(ZshSpecs(OPTIONS[i], "    ").c_str(), stream);
    // These lines also end the command that the specs above left open with their backslashes. The
    // double colon in '*::' narrows words to the operands, which makes $words[1] the command's
    // name in the case below.
    std::fputs(
        "    '1: :->command' \\\n"
        "    '*:: :->argument' && ret=0\n"
        "\n"
        "case $state in\n"
        "command)\n"
        "    _describe -t commands 'slateload command' commands && ret=0\n"
        "    ;;\n"
        "argument)\n"
        "    curcontext=${curcontext%:*:*}:slateload-$words[1]:\n"
        "    case $words[1] in\n",
        stream);
    ForEachCommand([&](const Command& command) {
        std::fprintf(stream, "    %s)\n        _arguments -s -S \\\n", command.name);
        for (size_t i = 0; i < OPTION_COUNT; ++i)
            if ((OPTIONS[i].commands & command.bit) != 0)
                std::fputs(ZshSpecs(OPTIONS[i], "            ").c_str(), stream);
        // Each of the three endings closes the _arguments command after the last continued line,
        // so a new kind of operand needs one as well.
        if (command.operands == Operands::FILES) std::fputs("            '*:file:_files' && ret=0\n", stream);
        else if (command.operands == Operands::COMMAND)
            std::fputs("            \"1: :{_describe -t commands 'slateload command' commands}\" && ret=0\n", stream);
        else std::fputs("            && ret=0\n", stream);
        std::fputs("        ;;\n", stream);
    });
    std::fputs(
        "    esac\n"
        "    ;;\n"
        "esac\n"
        "return ret\n",
        stream);
}

// ----------------------------------------------------------------- table

// One row a line, tab-separated: the commands (slateload for the program's
// own), the short form or "-", the long form, the argument, its name or
// "-", the values completed, and the help in one line.
void PrintTable(FILE* stream) {
    // Indexed by the value of option.argument, so the order must match the enumerators of
    // Argument; a new one needs its word here.
    const char* const ARGUMENTS[] = {"none", "required", "optional"};
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        const Option& option = OPTIONS[i];
        // An option of both the program and a command load would read "slateload,load".
        std::string commands = (option.commands & PROGRAM_ALONE) != 0 ? "slateload" : "";
        for (size_t c = 0; c < COMMAND_COUNT; ++c)
            if ((option.commands & COMMANDS[c].bit) != 0)
                commands += (commands.empty() ? "" : ",") + std::string(COMMANDS[c].name);
        std::string values = "-";
        if (option.values == Values::WORDS || option.values == Values::NAMES)
            values = std::string("words:") + option.words;
        else if (option.values == Values::THREAD_COUNTS) values = "thread-counts:" + ValueWords(option);
        else if (option.values == Values::FILES) values = "files";
        // Only line breaks are replaced, so a tab in a help text would add a column to the row.
        const std::string help = OneLine(option.help);
        // The strings made inside this call live until it returns, so their c_str() pointers must
        // not be stored in variables beforehand.
        std::fprintf(stream, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", commands.c_str(),
                     option.shortName != 0 ? ShortForm(option).c_str() : "-", LongForm(option).c_str(),
                     ARGUMENTS[static_cast<int>(option.argument)], option.valueName != nullptr ? option.valueName : "-",
                     values.c_str(), help.c_str());
    }
}

}  // namespace

// Any kind other than the two completions prints the table, so a caller that wants to refuse
// unknown kinds must check before calling. kind must not be null.
void PrintGenerated(const char* kind, FILE* stream) {
    if (std::strcmp(kind, "complete-bash") == 0) PrintBash(stream);
    else if (std::strcmp(kind, "complete-zsh") == 0) PrintZsh(stream);
    else PrintTable(stream);
}
