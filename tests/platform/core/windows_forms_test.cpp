// Content in the forms that Windows reads as a host, a device, a drive or a stream: the text
// rule, and the asset tree refusing such names on every platform while it keeps what is
// legitimately inside.
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tonwerk::platform::HostileWindowsForm;
using tonwerk::platform::IsInTree;
using tonwerk::platform::WindowsForm;
using tonwerk::testing::ScopedCurrentDirectory;
using tonwerk::testing::TempDir;

struct FormCase {
    const char* name;
    const char* path;
    WindowsForm form;
};

const FormCase kFormCases[] = {
    {"PlainRelative", "Assets\\Merrow\\Tonwerk\\Bus\\Files\\horn.wav", WindowsForm::None},
    {"DotDotInside", "Assets\\Merrow\\..\\Merrow\\horn.wav", WindowsForm::None},
    {"RootedOnTheCurrentDrive", "\\Assets\\horn.wav", WindowsForm::None},
    {"UncBackslashes", "\\\\host\\share\\horn.wav", WindowsForm::NetworkPath},
    {"UncSlashes", "//host/share/horn.wav", WindowsForm::NetworkPath},
    {"UncMixed", "\\/host\\share", WindowsForm::NetworkPath},
    {"DeviceNamespace", "\\\\.\\COM1", WindowsForm::DevicePath},
    {"DevicePipe", "\\\\.\\pipe\\tonwerk", WindowsForm::DevicePath},
    {"RawPath", "\\\\?\\C:\\Assets\\horn.wav", WindowsForm::DevicePath},
    {"RawUnc", "//?/UNC/host/share", WindowsForm::DevicePath},
    {"ObjectManager", "\\??\\C:\\horn.wav", WindowsForm::DevicePath},
    {"DriveAbsolute", "C:\\Assets\\horn.wav", WindowsForm::DrivePath},
    {"DriveRelative", "C:horn.wav", WindowsForm::DrivePath},
    {"DriveAlone", "z:", WindowsForm::DrivePath},
    {"ReservedAlone", "CON", WindowsForm::ReservedName},
    {"ReservedLastComponent", "Assets\\Files\\con", WindowsForm::ReservedName},
    {"ReservedWithExtension", "Assets\\Files\\Nul.wav", WindowsForm::ReservedName},
    {"ReservedWithTwoExtensions", "Assets\\Files\\aux.txt.wav", WindowsForm::ReservedName},
    {"ReservedWithTrailingDots", "Assets\\Files\\PRN...", WindowsForm::ReservedName},
    {"ReservedWithBlankBeforeDot", "Assets\\Files\\com1 .wav", WindowsForm::ReservedName},
    {"ReservedFolder", "Assets\\LPT9\\horn.wav", WindowsForm::ReservedName},
    {"ReservedZeroPort", "Assets\\Files\\com0.ogg", WindowsForm::ReservedName},
    {"ReservedSuperscriptUtf8", "Assets\\Files\\COM\xC2\xB9.wav", WindowsForm::ReservedName},
    {"ReservedSuperscriptLatin1", "Assets\\Files\\lpt\xB3.wav", WindowsForm::ReservedName},
    {"ReservedConsoleBuffer", "Assets\\Files\\CONOUT$", WindowsForm::ReservedName},
    {"ReservedAfterDrive", "C:\\Assets\\AUX", WindowsForm::ReservedName},
    {"NotReservedLonger", "Assets\\Files\\console.wav", WindowsForm::None},
    {"NotReservedTwoDigits", "Assets\\Files\\COM10.wav", WindowsForm::None},
    {"NotReservedNoDigit", "Assets\\Files\\lpt.wav", WindowsForm::None},
    {"NotReservedPrefix", "Assets\\Files\\nullify.wav", WindowsForm::None},
    {"NotReservedInside", "Assets\\Files\\xcon.wav", WindowsForm::None},
    {"NotReservedExtension", "Assets\\Files\\horn.con", WindowsForm::None},
    {"Stream", "Assets\\Files\\horn.wav:x", WindowsForm::DataStream},
    {"StreamOfDataType", "Assets\\Files\\horn.wav::$DATA", WindowsForm::DataStream},
    {"StreamOnFolder", "Assets\\Files:x\\horn.wav", WindowsForm::DataStream},
    {"StreamAfterDrive", "C:\\Assets\\horn.wav:x", WindowsForm::DataStream},
    // A drive-relative name that a configuration gives lands behind the folder.
    {"DriveJoinedBehindAFolder", "Assets\\Files\\C:horn.wav", WindowsForm::DataStream},
    {"ColonWithoutLetter", ":horn.wav", WindowsForm::DataStream},
};

class FormCases : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormCases, TextRule) { EXPECT_EQ(HostileWindowsForm(GetParam().path), GetParam().form) << GetParam().path; }

INSTANTIATE_TEST_SUITE_P(Table, FormCases, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tree whose Files folder holds a legitimate sound, beside files whose names are hostile
// forms where the file system allows them (so that only the rule keeps them out).
class HostileNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/horn.wav", "horn");
        dir.MakeDir("Assets/Merrow/Tonwerk/Bus/Files/sub");
#ifndef _WIN32
        for (const char* name : {"con.wav", "COM1.wav", "horn.wav:x", "C:horn.wav", "nul"})
            dir.Write(std::string("Assets/Merrow/Tonwerk/Bus/Files/") + name, "hostile");
        dir.Write("Assets/Merrow/Tonwerk/Bus/LPT1/horn.wav", "hostile");
#endif
    }
    TempDir dir;
};

struct TreeCase {
    const char* name;  // as a configuration gives it, joined to the Files folder
    bool inside;
};

const TreeCase kTreeCases[] = {
    {"horn.wav", true},
    {"sub\\..\\horn.wav", true},
    {"HORN.WAV", true},
    {"missing.wav", true},                // inside, and then a file that is not there
    {"\\\\host\\share\\horn.wav", true},  // behind the folder, the separators collapse
    {"con.wav", false},
    {"COM1.wav", false},
    {"nul", false},
    {"..\\LPT1\\horn.wav", false},
    {"horn.wav:x", false},
    {"horn.wav::$DATA", false},
    {"C:horn.wav", false},
    {"C:\\horn.wav", false},
    {"..\\..\\..\\..\\..\\horn.wav", false},
};

TEST_F(HostileNameTest, FileNamesOfAConfiguration) {
    ScopedCurrentDirectory current(dir.Path());
    for (const TreeCase& c : kTreeCases) {
        const std::string path = std::string("Assets\\Merrow\\Tonwerk\\Bus\\Files\\") + c.name;
        EXPECT_EQ(IsInTree(path), c.inside) << path;
    }
}

// The configuration's location comes from a script's texts; whole paths in these forms never
// reach the disk.
TEST_F(HostileNameTest, LocationsFromScriptArguments) {
    ScopedCurrentDirectory current(dir.Path());
    for (const char* location :
         {"\\\\host\\share\\Assets\\x.xml", "//host/share/Assets/x.xml", "\\\\.\\Assets\\x.xml", "\\\\?\\Assets\\x.xml",
          "C:Assets\\x.xml", "C:\\Assets\\x.xml", "Assets\\CON\\Tonwerk\\x.xml",
          "Assets\\Merrow\\Tonwerk\\Bus\\aux.xml", "Assets\\Merrow\\Tonwerk\\Bus.xml:x"})
        EXPECT_FALSE(IsInTree(location)) << location;
    EXPECT_TRUE(IsInTree("Assets\\Merrow\\Tonwerk\\Bus\\Set1.xml"));
}

}  // namespace
