// Files on Windows, with the promises of SafeFile.hpp: paths are UTF-8 and go to the
// system as UTF-16; a write goes to a temporary file beside its target, which then
// replaces it in one move; a file that another program holds open, or that is
// read-only, is refused and left as it was.
#include "presets/SafeFile.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace z808 {

namespace {

void setError(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
}

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// The same words the POSIX form gives for the same situations.
std::string errorText(DWORD e)
{
    int code = 0;
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        code = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        code = EACCES;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        code = EBUSY;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        code = ENOSPC;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        code = EEXIST;
        break;
    case ERROR_FILE_TOO_LARGE:
        code = EFBIG;
        break;
    default:
        break;
    }
    if (code != 0)
        return std::strerror(code);
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, e, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                   reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string out = n > 0 && text ? std::string(text, n) : "error " + std::to_string(e);
    if (text)
        LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out;
}

std::string lastError()
{
    return errorText(GetLastError());
}

HANDLE handleOf(int fd)
{
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A C runtime descriptor over `h` that owns it from now on, or -1 (and `h` closed).
int adopt(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

bool writeAll(HANDLE h, const char* data, size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : DWORD(size);
        DWORD done = 0;
        if (!WriteFile(h, data, chunk, &done, nullptr))
            return false;
        if (done == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

bool copyContent(HANDLE from, HANDLE to, bool seekable)
{
    LARGE_INTEGER zero {};
    if (!SetFilePointerEx(from, zero, nullptr, FILE_BEGIN))
        return false;
    if (seekable && !SetFilePointerEx(to, zero, nullptr, FILE_BEGIN))
        return false;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(from, buf, sizeof(buf), &n, nullptr))
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buf, n))
            return false;
    }
}

// A file that vanishes once closed, in the user's temporary folder.
HANDLE anonymousFile()
{
    wchar_t dir[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, dir) == 0)
        return INVALID_HANDLE_VALUE;
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(dir, L"z8", 0, name) == 0)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The temporary file of the write in progress, for the console's interrupt handler,
// in a fixed buffer.
std::atomic<bool> cleanupInstalled{false};
wchar_t pendingTemp[32768];
std::atomic<bool> tempPending{false};

void setPending(const std::wstring& path)
{
    if (!cleanupInstalled.load())
        return;
    tempPending = false;
    if (path.size() < sizeof(pendingTemp) / sizeof(pendingTemp[0])) {
        std::memcpy(pendingTemp, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        tempPending = true;
    }
}

void clearPending()
{
    tempPending = false;
}

BOOL WINAPI removePendingOnInterrupt(DWORD)
{
    if (tempPending.exchange(false))
        DeleteFileW(pendingTemp);
    return FALSE;  // the default handler ends the process
}

// Whether `attributes` name something that is a link (a symbolic link or a junction).
bool isLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The final path a link leads to, or an empty text when it leads nowhere.
std::wstring resolved(const std::wstring& path, DWORD& error)
{
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return std::wstring();
    }
    std::wstring out(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
    error = n == 0 ? GetLastError() : 0;
    CloseHandle(h);
    out.resize(n < out.size() ? n : 0);
    return out;
}

std::string narrow(const std::wstring& w)
{
    if (w.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

ReadStatus readRegularFile(const std::string& path, std::string& content, size_t maxBytes, std::string* error)
{
    content.clear();
    const std::wstring name = wide(path);
    const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = name.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        setError(error, errorText(e));
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ReadStatus::Missing
                                                                        : ReadStatus::Unreadable;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLink(attributes)) {
        setError(error, "is a directory");
        return ReadStatus::Unreadable;
    }
    // Others may go on writing or replacing it while it is read.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        setError(error, isLink(attributes) && (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
                            ? "broken symbolic link"
                            : errorText(e));
        return ReadStatus::Unreadable;
    }
    ReadStatus status = ReadStatus::Ok;
    BY_HANDLE_FILE_INFORMATION info {};
    LARGE_INTEGER size {};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        setError(error, "not a regular file");
        status = ReadStatus::Unreadable;
    } else if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &size)) {
        setError(error, lastError());
        status = ReadStatus::Unreadable;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        setError(error, "is a directory");
        status = ReadStatus::Unreadable;
    } else if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        setError(error, std::strerror(EFBIG));
        status = ReadStatus::Unreadable;
    } else {
        content.reserve(static_cast<size_t>(size.QuadPart));
        char buf[65536];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h, buf, sizeof(buf), &n, nullptr)) {
                setError(error, lastError());
                status = ReadStatus::Unreadable;
                break;
            }
            if (n == 0)
                break;
            // The file may grow while it is read.
            if (content.size() + n > maxBytes) {
                setError(error, std::strerror(EFBIG));
                status = ReadStatus::Unreadable;
                break;
            }
            content.append(buf, n);
        }
    }
    CloseHandle(h);
    if (status != ReadStatus::Ok)
        content.clear();
    return status;
}

SafeWriter::~SafeWriter()
{
    abandon();
}

bool SafeWriter::open(const std::string& path, bool regularOnly, std::string& error)
{
    abandon();
    if (path.empty()) {
        error = std::strerror(ENOENT);
        return false;
    }
    std::wstring real = wide(path);
    DWORD attributes = GetFileAttributesW(real.c_str());
    // Follow a link to what it names, as writing to it would.
    if (isLink(attributes)) {
        DWORD e = 0;
        real = resolved(real, e);
        if (real.empty()) {
            error = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? "broken symbolic link" : errorText(e);
            return false;
        }
        // GetFinalPathNameByHandle answers with the \\?\ form, which the rest takes as is.
        attributes = GetFileAttributesW(real.c_str());
    }
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = lastError();
        return false;
    }
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "is a directory";
        return false;
    }

    HANDLE existing = INVALID_HANDLE_VALUE;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // Replacing it would only need the folder; the user marked it to stay as it is.
        error = errorText(ERROR_ACCESS_DENIED);
        return false;
    }
    if (exists) {
        // Refuse what may not be written: a read-only file, or one another program holds
        // open without letting others write or replace it. Opened as a writer would,
        // without changing it.
        existing = CreateFileW(real.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (existing == INVALID_HANDLE_VALUE) {
            error = lastError();
            return false;
        }
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            // A device such as NUL is a stream to write into, never a file to replace.
            if (regularOnly) {
                CloseHandle(existing);
                error = "not a regular file";
                return false;
            }
            target = adopt(existing);
            if (target < 0) {
                error = std::strerror(EMFILE);
                return false;
            }
            const int gathered = adopt(anonymousFile());
            if (gathered < 0) {
                error = lastError();
                abandon();
                return false;
            }
            out = gathered;
            mode = Mode::Stream;
            targetPath = narrow(real);
            return true;
        }
    }

    // The temporary file sits beside the target so that the move stays on one volume.
    static std::atomic<unsigned> serial{0};
    const size_t slash = real.find_last_of(L"/\\");
    const std::wstring folder = slash == std::wstring::npos ? L"" : real.substr(0, slash + 1);
    const std::wstring base = slash == std::wstring::npos ? real : real.substr(slash + 1);
    const std::wstring prefix = folder + L"." + base + L".tmp-";
    HANDLE temp = INVALID_HANDLE_VALUE;
    DWORD e = ERROR_FILE_EXISTS;
    std::wstring tempName;
    for (int attempt = 0; attempt < 100 && temp == INVALID_HANDLE_VALUE && e == ERROR_FILE_EXISTS; ++attempt) {
        tempName = prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
        // Hidden like the old file if it was; others may not open it until it is in place.
        const DWORD keep = exists ? (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED))
                                  : 0;
        temp = CreateFileW(tempName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           keep != 0 ? keep : FILE_ATTRIBUTE_NORMAL, nullptr);
        e = temp == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (temp != INVALID_HANDLE_VALUE) {
        out = adopt(temp);
        if (out < 0) {
            DeleteFileW(tempName.c_str());
            if (existing != INVALID_HANDLE_VALUE)
                CloseHandle(existing);
            error = std::strerror(EMFILE);
            return false;
        }
        tempPath = narrow(tempName);
        setPending(tempName);
        if (existing != INVALID_HANDLE_VALUE)
            CloseHandle(existing);
        mode = Mode::Replace;
        targetPath = narrow(real);
        return true;
    }

    // A folder that takes no new file, holding a file that may be written: gather the
    // content elsewhere and copy it over once it is complete.
    if (exists && e == ERROR_ACCESS_DENIED) {
        const int gathered = adopt(anonymousFile());
        if (gathered >= 0) {
            target = adopt(existing);
            out = gathered;
            mode = Mode::InPlace;
            targetPath = narrow(real);
            return true;
        }
        e = GetLastError();
    }
    if (existing != INVALID_HANDLE_VALUE)
        CloseHandle(existing);
    error = errorText(e);
    abandon();
    return false;
}

bool SafeWriter::write(std::string_view data, std::string& error)
{
    if (out < 0) {
        error = "file is not open";
        return false;
    }
    if (!writeAll(handleOf(out), data.data(), data.size())) {
        error = lastError();
        return false;
    }
    return true;
}

bool SafeWriter::commit(std::string& error)
{
    bool ok = false;
    DWORD e = 0;
    switch (mode) {
    case Mode::Closed:
        error = "file is not open";
        return false;
    case Mode::Replace: {
        ok = FlushFileBuffers(handleOf(out)) != 0;
        if (!ok)
            e = GetLastError();
        const int fd = out;
        out = -1;
        ok = (_close(fd) == 0) && ok;
        if (ok) {
            const std::wstring from = wide(tempPath), to = wide(targetPath);
            ok = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
            if (!ok)
                e = GetLastError();
        }
        if (ok) {
            clearPending();
            tempPath.clear();
        }
        break;
    }
    case Mode::InPlace: {
        HANDLE to = handleOf(target);
        LARGE_INTEGER size {};
        ok = GetFileSizeEx(handleOf(out), &size) != 0;
        // Reserve the space first, so that a full disk stops the write before the old
        // content is touched.
        FILE_END_OF_FILE_INFO end {};
        end.EndOfFile = size;
        ok = ok && (size.QuadPart == 0 || SetFileInformationByHandle(to, FileEndOfFileInfo, &end, sizeof(end)));
        ok = ok && copyContent(handleOf(out), to, true) && SetEndOfFile(to) && FlushFileBuffers(to);
        if (!ok)
            e = GetLastError();
        break;
    }
    case Mode::Stream:
        ok = copyContent(handleOf(out), handleOf(target), false);
        if (!ok)
            e = GetLastError();
        break;
    case Mode::Direct:
        ok = true;
        break;
    }
    if (!ok)
        error = errorText(e);
    abandon();
    return ok;
}

void SafeWriter::abandon()
{
    if (out >= 0 && out != target)
        _close(out);
    if (target >= 0)
        _close(target);
    out = target = -1;
    if (!tempPath.empty()) {
        DeleteFileW(wide(tempPath).c_str());
        clearPending();
        tempPath.clear();
    }
    mode = Mode::Closed;
    targetPath.clear();
}

bool writeFileSafely(const std::string& path, std::string_view content, std::string* error)
{
    SafeWriter w;
    std::string why;
    const bool ok = w.open(path, true, why) && w.write(content, why) && w.commit(why);
    if (!ok)
        setError(error, why);
    return ok;
}

bool createFolders(const std::string& folder)
{
    const std::wstring path = wide(folder);
    if (path.empty())
        return false;
    // Every folder above it, after the drive ("C:\") or the share ("\\server\share\").
    size_t start = 1;
    if (path.size() >= 2 && path[1] == L':')
        start = 3;
    else if (path.rfind(L"\\\\", 0) == 0 || path.rfind(L"//", 0) == 0) {
        const size_t server = path.find_first_of(L"/\\", 2);
        start = server == std::wstring::npos ? path.size() : path.find_first_of(L"/\\", server + 1);
        if (start == std::wstring::npos)
            start = path.size();
        else
            ++start;
    }
    for (size_t slash = path.find_first_of(L"/\\", start); slash != std::wstring::npos;
         slash = path.find_first_of(L"/\\", slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ChangeLock::ChangeLock(const std::string& path, int patienceMs)
{
    const std::wstring name = wide(path);
    // Shared by every program that takes the lock; the lock itself is on its first byte.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    fd = reinterpret_cast<intptr_t>(h);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    for (;;) {
        OVERLAPPED at {};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return;
        const DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING)
            return;  // no locks on this file system
        if (std::chrono::steady_clock::now() > deadline) {
            held = false;
            return;
        }
        Sleep(5);
    }
}

ChangeLock::~ChangeLock()
{
    // Closing the handle releases the lock.
    if (fd != -1)
        CloseHandle(reinterpret_cast<HANDLE>(fd));
}

void removeTemporaryFileOnInterrupt()
{
    cleanupInstalled = true;
    SetConsoleCtrlHandler(removePendingOnInterrupt, TRUE);
}

} // namespace z808
