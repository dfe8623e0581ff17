/*
 * Turns a command line into tokens and then into simple commands run one after another. PlayLine
 * drives Tokenise, and hands each word list to PlaySimple, which asks Programs to run it and
 * appends what it printed to one output string shared by the whole line. An unclosed quote, a pipe
 * or a redirection stops the line before any command runs. System, RunForOutput and Spawnv each
 * add one CommandRecord entry. The priority and the next pid are counters for the whole process.
 */
#include "platform/Shell.h"

#include "platform/CommandRecord.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/PosixTools.h"
#include "platform/Programs.h"

#include <atomic>
#include <cerrno>
#include <iostream>

namespace Platform {

namespace {

// isOperator keeps ";", "&", "&&", "|" and "||" apart from words, so a quoted "&&" stays an
// ordinary word.
struct Token {
    std::string text;
    bool isOperator = false;
};

// Breaks the line into words and operators. Returns false on open quotes.
bool Tokenise(const std::string& line, std::vector<Token>& tokens, bool& unsupported)
{
    unsupported = false;
    Token current;
    bool inWord = false;
    // Pushes only when a word was started, so runs of blanks give no empty words, while '' or ""
    // gives an empty word because quoting sets inWord.
    auto finishWord = [&] {
        if (inWord) {
            tokens.push_back(current);
            current = Token();
            inWord = false;
        }
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Single quotes copy everything up to the next quote as it stands, backslashes included.
        if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) {
                return false;
            }
            current.text += line.substr(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == '"') {
            inWord = true;
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() &&
                    (line[j + 1] == '"' || line[j + 1] == '\\' || line[j + 1] == '$' || line[j + 1] == '`')) {
                    ++j;
                }
                current.text += line[j];
            }
            if (j >= line.size()) {
                return false;
            }
            i = j;
        } else if (c == '\\') {
            // A backslash at the very end of the line is dropped.
            if (i + 1 < line.size()) {
                current.text += line[++i];
                inWord = true;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            finishWord();
        } else if (c == ';' || c == '&' || c == '|') {
            finishWord();
            Token op;
            op.isOperator = true;
            op.text = c;
            // Only "&&" and "||" pair up; ";;" gives two ";" tokens. A lone "|" marks a pipe, "||"
            // does not.
            if (i + 1 < line.size() && line[i + 1] == c && c != ';') {
                op.text += c;
                ++i;
            }
            if (op.text == "|") {
                unsupported = true;
            }
            tokens.push_back(op);
        } else if (c == '<' || c == '>') {
            // Only an unquoted < or > marks the line as unsupported; inside quotes they are plain
            // characters.
            unsupported = true;
            current.text += c;
            inWord = true;
        } else {
            current.text += c;
            inWord = true;
        }
    }
    finishWord();
    return true;
}

bool PresentOnDevice(const std::string& program)
{
    // Only absolute paths are looked up on the device, so a bare name such as "ls" is never
    // present.
    if (program.empty() || program[0] != '/') {
        return false;
    }
    return DeviceFiles::Exists(program);
}

// Plays one simple command. Sets played to false when the program is not one the host plays.
int PlaySimple(std::vector<std::string> words, bool background, std::string& output, bool& played)
{
    ProgramCall call;
    call.argv = std::move(words);
    call.background = background;
    int exitCode = 0;
    // When Programs does not play the call, the output is left untouched and played is cleared for
    // the whole line. A background call is still marked running under its first word, and 0 is
    // returned.
    if (Programs::Run(call, exitCode)) {
        output += call.output;
        return exitCode;
    }
    played = false;
    if (background && !call.argv.empty()) {
        Programs::MarkRunning(call.argv[0], true);
    }
    return 0;
}

// Plays the whole line; returns the exit code of the last command run.
int PlayLine(const std::string& line, std::string& output, bool& played)
{
    played = true;
    std::vector<Token> tokens;
    bool unsupported = false;
    if (!Tokenise(line, tokens, unsupported)) {
        played = false;
        return 2;  // the shell's syntax error
    }
    if (unsupported) {
        played = false;
        return 0;
    }
    int lastExit = 0;
    std::string pending;  // the operator before the current command
    std::vector<std::string> words;
    auto runPending = [&](bool background) {
        if (words.empty()) {
            return;
        }
        // A skipped command leaves lastExit as it was, so in "false && a || b" a is skipped and b
        // runs on false's nonzero code.
        bool skip = (pending == "&&" && lastExit != 0) || (pending == "||" && lastExit == 0);
        if (!skip) {
            int code = PlaySimple(words, background, output, played);
            lastExit = background ? 0 : code;
        }
        words.clear();
    };
    for (const Token& token : tokens) {
        if (!token.isOperator) {
            words.push_back(token.text);
            continue;
        }
        // The operator that ends a command decides whether it runs in the background: only "&"
        // does.
        runPending(token.text == "&");
        pending = token.text;
        if (!words.empty() && words.front() == "exit") {
            break;
        }
    }
    // The last command has no operator after it, so it runs in the foreground.
    runPending(false);
    return lastExit;
}

std::atomic<int> priority{10};
std::atomic<pid_t> nextPid{4097};

}  // namespace

int System(const std::string& command)
{
    std::string output;
    bool played = true;
    int exitCode = PlayLine(command, output, played);
    // Only the low byte of the exit code survives; the syntax error 2 gives a status of 0x200.
    int status = (exitCode & 0xFF) << 8;
    CommandRecord::Add({"system", command, played, status});
    if (!output.empty()) {
        std::cout << output << std::flush;
    }
    return status;
}

bool RunForOutput(const std::string& command, std::string& output)
{
    bool played = true;
    int exitCode = PlayLine(command, output, played);
    CommandRecord::Add({"popen", command, played, (exitCode & 0xFF) << 8});
    // Always true: a command that was not played is only recorded, never reported as a failure.
    return true;
}

pid_t Spawnv(int mode, const char* path, char* const argv[])
{
    std::string text = path ? path : "";
    std::vector<std::string> words;
    // argv[0] is skipped and path takes its place, so path "/bin/x" with argv {"x", "-a"} gives
    // the words {"/bin/x", "-a"}.
    for (int i = 1; argv && argv[i]; ++i) {
        words.push_back(argv[i]);
        text += " ";
        text += argv[i];
    }
    words.insert(words.begin(), path ? path : "");
    pid_t pid = -1;
    bool played = false;
    // A registered program is played in the background and its output printed at once. A program
    // only present on the device is just marked running. Both take the next pid, counting up from
    // 4097.
    if (Programs::IsRegistered(words[0])) {
        std::string output;
        played = true;
        PlaySimple(words, true, output, played);
        std::cout << output << std::flush;
        pid = nextPid++;
    } else if (PresentOnDevice(words[0])) {
        Programs::MarkRunning(words[0], true);
        pid = nextPid++;
    }
    // The record holds the pid, or -1, where System records a status.
    CommandRecord::Add({"spawn", text, played, pid});
    if (pid < 0) {
        errno = ENOENT;
    }
    return pid;
}

int GetPrio(pid_t pid)
{
    // The pid is ignored: one priority, starting at 10, stands for every caller.
    return priority;
}

int SetPrio(pid_t pid, int newPriority)
{
    int old = priority;
    priority = newPriority;
    return old;
}

}  // namespace Platform
