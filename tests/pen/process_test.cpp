#include "platform/last_error.h"
#include "platform/process.h"
#include "tests/pen/spawned_program.h"

#include <climits>
#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::wstring image_path(pid_t pid, win::DWORD size = 512) {
    win::HANDLE process = win::OpenProcess(win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ, 0,
                                           static_cast<win::DWORD>(pid));
    if (process == nullptr)
        return L"<no process>";
    std::wstring path(size, L'#');
    win::DWORD length = win::K32GetModuleFileNameExW(process, nullptr, path.data(), size);
    win::CloseHandle(process);
    if (length == 0)
        return L"<no path>";
    EXPECT_EQ(path[length], L'\0');
    path.resize(length);
    return path;
}

std::wstring widen_ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(process, image_path_of_a_running_program) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(length, 0);
    EXPECT_EQ(image_path(getpid()), widen_ascii(std::string(self, static_cast<size_t>(length))));
}

TEST(process, path_is_cut_to_the_buffer_and_terminated) {
    spawned_program program("/bin/sleep", "abcdefgh/sleep", {"60"});
    std::wstring full = image_path(program.pid());
    EXPECT_EQ(full, widen_ascii(program.path()));
    EXPECT_EQ(image_path(program.pid(), 8), full.substr(0, 7));
}

TEST(process, non_ascii_folders_are_decoded) {
    spawned_program program("/bin/sleep", "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe/sleep", {"60"});
    std::wstring path = image_path(program.pid());
    EXPECT_NE(path.find(L"/\u0424\u043e\u0442\u043e/sleep"), std::wstring::npos);

    // Bytes that are no UTF-8 (a stray continuation, a lead byte no encoding uses) each read
    // as one replacement character.
    spawned_program odd("/bin/sleep", "a\x80\xf8\x80\x80z/sleep", {"60"});
    EXPECT_NE(image_path(odd.pid()).find(L"/a\ufffd\ufffd\ufffd\ufffdz/sleep"), std::wstring::npos);
}

TEST(process, deleted_binary_reads_its_former_name) {
    spawned_program program("/bin/sleep", "x1.exe", {"60"});
    std::filesystem::remove(program.path());
    EXPECT_EQ(image_path(program.pid()), widen_ascii(program.path()));
}

TEST(process, missing_and_ended_processes) {
    win::SetLastError(0);
    EXPECT_EQ(win::OpenProcess(win::PROCESS_QUERY_INFORMATION, 0, 0x7ffffff0), nullptr);
    EXPECT_EQ(win::GetLastError(), 87u);
    EXPECT_EQ(win::OpenProcess(win::PROCESS_QUERY_INFORMATION, 0, 0), nullptr);

    // A handle opened while the program ran no longer reaches anything once it has ended.
    spawned_program program("/bin/sleep", "gone/sleep", {"60"});
    win::HANDLE process = win::OpenProcess(win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ, 0,
                                           static_cast<win::DWORD>(program.pid()));
    ASSERT_NE(process, nullptr);
    program.stop();
    wchar_t path[512] = L"unchanged";
    EXPECT_EQ(win::K32GetModuleFileNameExW(process, nullptr, path, 512), 0u);
    EXPECT_EQ(win::WaitForSingleObject(process, 0), win::WAIT_FAILED);
    EXPECT_EQ(win::GetLastError(), 5u);
    EXPECT_NE(win::CloseHandle(process), 0);
}

TEST(process, lower_casing_in_place) {
    wchar_t ascii[] = L"C:\\Program Files\\NotePad++\\X1.EXE";
    win::_wcslwr_s(ascii, std::size(ascii));
    EXPECT_STREQ(ascii, L"c:\\program files\\notepad++\\x1.exe");

    wchar_t bounded[] = L"ABCDEF";
    win::_wcslwr_s(bounded, 3);
    EXPECT_STREQ(bounded, L"abcDEF");

    // Letters beyond ASCII follow the process locale.
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    wchar_t cyrillic[] = L"/\u0424\u041e\u0422\u041e/\u00c4";
    win::_wcslwr_s(cyrillic, std::size(cyrillic));
    std::setlocale(LC_CTYPE, previous.c_str());
    EXPECT_STREQ(cyrillic, L"/\u0444\u043e\u0442\u043e/\u00e4");
}

} // namespace
