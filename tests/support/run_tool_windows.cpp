// Windows: the program runs by CreateProcessW with its standard output and
// error in temporary files, read back once it has exited. Paths and
// arguments are UTF-8; an exit code above 255 (an exception such as an
// access violation) counts as the signal that ended it.
#include <io.h>
#include <windows.h>

#include <stdexcept>

#include "run_tool.h"

namespace {

std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar treats a zero length as an error, so empty text is handled here.
  if (text.empty()) return std::wstring();
  // The first call only measures. With an explicit length, no terminator is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

// One argument quoted as CommandLineToArgvW reads it back.
void AppendQuoted(const std::wstring& arg, std::wstring* line) {
  if (!line->empty()) *line += L' ';
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  *line += L'"';
  for (size_t i = 0;; ++i) {
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++slashes;
    // The loop's only way out, also reached when the argument ends in backslashes.
    if (i == arg.size()) {
      line->append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Doubles the backslashes and adds one to escape the quote: a"b becomes "a\"b".
      line->append(slashes * 2 + 1, L'\\');
    } else {
      // Backslashes not followed by a quote are literal and stay as they are.
      line->append(slashes, L'\\');
    }
    *line += arg[i];
  }
  *line += L'"';
}

// An inheritable temporary file that goes away when its last handle closes.
HANDLE CaptureFile() {
  wchar_t dir[MAX_PATH + 1], path[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW picks an unused name and creates the file, which
  // CREATE_ALWAYS then reopens.
  if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"vxt", 0, path))
    throw std::runtime_error("no temporary file for a child's output");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE h = CreateFileW(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot capture a child's output");
  return h;
}

std::string ReadBack(HANDLE h) {
  std::string bytes;
  LARGE_INTEGER zero{};
  // The child's inherited handle shares this file position, so its writes leave it at the end.
  SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  // Takes over the handle: callers must not use it afterwards.
  CloseHandle(h);
  return bytes;
}

}  // namespace

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
  return RunProgramWithStdout(program, args, -1, cwd);
}

ToolRun RunProgramWithStdout(const std::string& program, const std::vector<std::string>& args,
                             int stdout_fd, const std::string& cwd) {
  std::wstring line;
  AppendQuoted(Wide(program), &line);
  for (const std::string& a : args) AppendQuoted(Wide(a), &line);
  HANDLE out = CaptureFile(), err = CaptureFile();
  HANDLE given = INVALID_HANDLE_VALUE;
  // The child gets an inheritable duplicate, so the caller's descriptor stays open and its own.
  if (stdout_fd >= 0 &&
      !DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(stdout_fd)),
                       GetCurrentProcess(), &given, 0, TRUE, DUPLICATE_SAME_ACCESS))
    throw std::runtime_error("cannot hand over standard output");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // A child that reads standard input sees end of file at once instead of waiting on the console.
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  // With a given descriptor nothing writes to the capture file, so run.out ends up empty.
  start.hStdOutput = stdout_fd >= 0 ? given : out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring dir = Wide(cwd);
  const std::wstring application = Wide(program);
  // CreateProcessW may modify the command line, so it needs a writable buffer. Handle inheritance
  // must be on for the three standard handles to reach the child.
  if (!CreateProcessW(application.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      cwd.empty() ? nullptr : dir.c_str(), &start, &process))
    throw std::runtime_error("cannot start " + program);
  // Waiting before reading is possible because files, unlike pipes, do not fill up and block the
  // child. There is no time limit.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(in);
  if (given != INVALID_HANDLE_VALUE) CloseHandle(given);
  ToolRun run;
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  // Code 3 gives exit_status 3; 0xC0000005 gives signal -1073741819 and leaves exit_status at -1.
  if (code <= 255)
    run.exit_status = int(code);
  else
    run.signal = int(code);
  return run;
}

ToolRun RunVxpng(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(VXPNG_TOOL, args, cwd);
}

ToolRun RunAnnotate(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(VXPNG_ANNOTATE_TOOL, args, cwd);
}
