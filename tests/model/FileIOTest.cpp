// Saving files: the old file's mode kept, symbolic links followed, long names, write-protected files and folders the user cannot write to.
#include "TempDir.h"
#include "TestFiles.h"
#include "model/Errors.h"
#include "model/FileIO.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

void Save(const std::string& target, const std::string& text) {
  WriteFileReplacing(target, [&](const TByteSink& sink) {
    sink(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  });
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

long EntriesIn(const std::string& folder) {
  return static_cast<long>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A fresh folder that anyone may work in, so that a child process running as an ordinary user can
// make its files there; removed with everything in it afterwards.
class SaveTest : public ::testing::Test {
protected:
  TTempDir Dir{"korvane-save"};
  const std::string Folder = Dir.Root().string();

  void SetUp() override {
    ASSERT_EQ(::chmod(Folder.c_str(), 0777), 0);
    OldUmask = ::umask(022);
  }
  void TearDown() override {
    ::umask(OldUmask);
    std::error_code error;
    // Locked folders made by a test are opened again so that everything can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(Folder, error))
      if (entry.is_directory(error)) ::chmod(entry.path().c_str(), 0777);
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }

private:
  mode_t OldUmask = 0;
};

// Runs body as an ordinary user, whom permissions bind: in this process when it is not root, else
// in a forked child that has become "nobody". body returns what went wrong, empty when nothing
// did. nullopt when no ordinary user can be had.
std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || nobody->pw_uid == 0) return std::nullopt;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string result = "\x01";  // could not become an ordinary user
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) result = body();
    const ssize_t written = ::write(pipeEnds[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (result == "\x01") return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed";
  return result;
}

// Collects failed checks of a child process as text.
struct TChecks {
  std::string Failures;
  template <typename A, typename B>
  void Equal(const A& actual, const B& expected, const std::string& what) {
    if (!(actual == expected)) Failures += what + " is wrong\n";
  }
};

} // namespace

TEST_F(SaveTest, ReplacedFileKeepsItsModeAndNewFilesGetTheUsualOne) {
  for (mode_t mode : {0600, 0640, 0660, 0755, 0604}) {
    const std::string file = Path("mode.krv");
    WriteText(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    Save(file, "new");
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
    fs::remove(file);
  }
  Save(Path("fresh.krv"), "new");
  EXPECT_EQ(ModeOf(Path("fresh.krv")), 0644u);
  EXPECT_EQ(EntriesIn(Folder), 1);
}

TEST_F(SaveTest, SymbolicLinksAreFollowedToTheFileTheyName) {
  fs::create_directory(Path("real"));
  WriteText(Path("real/song.krv"), "old");
  ASSERT_EQ(::chmod(Path("real/song.krv").c_str(), 0600), 0);
  fs::create_symlink("real/song.krv", Path("relative.krv"));
  fs::create_symlink(Path("relative.krv"), Path("chain.krv"));
  fs::create_symlink("real/later.krv", Path("dangling.krv"));

  Save(Path("relative.krv"), "one");
  EXPECT_EQ(ReadText(Path("real/song.krv")), "one");
  Save(Path("chain.krv"), "two");
  EXPECT_EQ(ReadText(Path("real/song.krv")), "two");
  EXPECT_EQ(ModeOf(Path("real/song.krv")), 0600u);
  // A link to a file not made yet makes that file.
  Save(Path("dangling.krv"), "three");
  EXPECT_EQ(ReadText(Path("real/later.krv")), "three");

  for (const char* link : {"relative.krv", "chain.krv", "dangling.krv"})
    EXPECT_TRUE(fs::is_symlink(Path(link))) << link;
  EXPECT_EQ(fs::read_symlink(Path("relative.krv")), "real/song.krv");
  EXPECT_EQ(EntriesIn(Folder), 4) << "no temporary file beside the links";
  EXPECT_EQ(EntriesIn(Path("real")), 2) << "no temporary file beside the linked files";

  fs::create_symlink("loop-b.krv", Path("loop-a.krv"));
  fs::create_symlink("loop-a.krv", Path("loop-b.krv"));
  EXPECT_EQ(ErrorOf([&] { Save(Path("loop-a.krv"), "x"); }), "Cannot create file " + Path("loop-a.krv"));
}

TEST_F(SaveTest, NamesUpToTheLimitSave) {
  for (size_t length : {200, 242, 243, 250, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".krv";
    Save(Path(name), "first");
    Save(Path(name), "second");  // over an existing file: the temporary name must fit too
    EXPECT_EQ(ReadText(Path(name)), "second") << length;
    EXPECT_EQ(EntriesIn(Folder), 1) << length;
    fs::remove(Path(name));
  }
  const std::string tooLong = Path(std::string(256, 'n'));
  EXPECT_EQ(ErrorOf([&] { Save(tooLong, "x"); }), "Cannot create file " + tooLong);
}

TEST_F(SaveTest, WhatIsNoPlainFileIsRefused) {
  fs::create_directory(Path("folder.krv"));
  EXPECT_EQ(ErrorOf([&] { Save(Path("folder.krv"), "x"); }), "Cannot create file " + Path("folder.krv"));
  EXPECT_TRUE(fs::is_directory(Path("folder.krv")));
  EXPECT_EQ(ErrorOf([&] { Save(Folder + "/", "x"); }), "Cannot create file " + Folder + "/");
  EXPECT_EQ(EntriesIn(Folder), 1);
}

TEST_F(SaveTest, ExportWriterIsGivenANameAndAFailureRemovesItsFile) {
  WriteText(Path("out.wav"), "old");
  ASSERT_EQ(::chmod(Path("out.wav").c_str(), 0640), 0);
  std::string given;
  ReplaceFile(Path("out.wav"), [&](const std::string& name) {
    given = name;
    WriteText(name, "new");
  });
  EXPECT_NE(given, Path("out.wav"));
  EXPECT_EQ(ReadText(Path("out.wav")), "new");
  EXPECT_EQ(ModeOf(Path("out.wav")), 0640u);
  EXPECT_THROW(ReplaceFile(Path("out.wav"), [&](const std::string& name) {
                 WriteText(name, "half");
                 throw TUserError("Stream write error");
               }),
               TUserError);
  EXPECT_EQ(ReadText(Path("out.wav")), "new");
  EXPECT_EQ(EntriesIn(Folder), 1);
}

TEST_F(SaveTest, WriteProtectedFileIsRefused) {
  const std::string file = Path("locked.krv");
  const auto failures = AsOrdinaryUser([&] {
    TChecks check;
    WriteText(file, "old");
    ::chmod(file.c_str(), 0444);
    check.Equal(ErrorOf([&] { Save(file, "new"); }), "Cannot create file " + file, "the project save's message");
    check.Equal(ErrorOf([&] { ReplaceFile(file, [](const std::string&) {}); }), "Cannot create file " + file,
                "the export's message");
    check.Equal(ReadText(file), std::string("old"), "the protected file");
    check.Equal(ModeOf(file), mode_t{0444}, "its mode");
    check.Equal(EntriesIn(Folder), 1L, "the folder's entries");
    return check.Failures;
  });
  if (!failures) GTEST_SKIP() << "no ordinary user to run as";
  EXPECT_EQ(*failures, "");
}

TEST_F(SaveTest, InAFolderTheUserCannotWriteToTheFileIsWrittenInPlace) {
  const std::string locked = Path("locked");
  const std::string file = locked + "/song.krv";
  const auto failures = AsOrdinaryUser([&] {
    TChecks check;
    fs::create_directory(locked);
    WriteText(file, "old");
    ::chmod(file.c_str(), 0640);
    const ino_t inode = InodeOf(file);
    ::chmod(locked.c_str(), 0555);

    check.Equal(ErrorOf([&] { Save(file, "new"); }), std::string(), "the save's message");
    check.Equal(ReadText(file), std::string("new"), "the saved file");
    check.Equal(InodeOf(file), inode, "the file written in place");
    check.Equal(ModeOf(file), mode_t{0640}, "its mode");
    check.Equal(ErrorOf([&] { ReplaceFile(file, [](const std::string& name) { WriteText(name, "export"); }); }),
                std::string(), "the export's message");
    check.Equal(ReadText(file), std::string("export"), "the exported file");
    // A writer that cannot hold its file in memory first (the film) is refused there instead.
    bool written = false;
    check.Equal(ErrorOf([&] {
                  ReplaceFile(file, [&](const std::string&) { written = true; }, TInPlace::Refused);
                }),
                "Cannot create file " + file, "the refusal of writing in place");
    check.Equal(written, false, "the refused writer's call");
    check.Equal(ReadText(file), std::string("export"), "the file after the refusal");
    // A save that stops before writing (a cancel, a text too long) still leaves the file as it was.
    check.Equal(ErrorOf([&] {
                  WriteFileReplacing(file, [](const TByteSink& sink) {
                    sink(reinterpret_cast<const uint8_t*>("x"), 1);
                    throw TUserError("cancelled");
                  });
                }),
                std::string("cancelled"), "the cancel's message");
    check.Equal(ReadText(file), std::string("export"), "the file after a cancel");
    // No new file can be made there, nor can a protected one be written.
    check.Equal(ErrorOf([&] { Save(locked + "/new.krv", "x"); }), "Cannot create file " + locked + "/new.krv",
                "a new file's message");
    ::chmod(file.c_str(), 0444);
    check.Equal(ErrorOf([&] { Save(file, "x"); }), "Cannot create file " + file, "a protected file's message");
    check.Equal(EntriesIn(locked), 1L, "the folder's entries");
    return check.Failures;
  });
  if (!failures) GTEST_SKIP() << "no ordinary user to run as";
  EXPECT_EQ(*failures, "");
}

// Every save flushes the new file to the disk while the old one still stands, then the folder once
// the new one has taken its place: a crash at any moment leaves one of the two whole.
TEST_F(SaveTest, TheNewFileThenItsFolderAreFlushedToTheDisk) {
  const std::string target = Path("kept.krv");
  struct TFlush {
    std::string Path;
    std::string TargetHeld;  // what the target held at that moment
  };
  std::vector<TFlush> flushes;
  SetDiskFlushObserver([&](const std::string& path) { flushes.push_back({path, ReadText(target)}); });
  const std::function<void()> saves[] = {
      [&] { Save(target, "new"); },
      [&] { ReplaceFile(target, [](const std::string& name) { WriteText(name, "new"); }); },
  };
  for (const auto& save : saves) {
    WriteText(target, "old");
    flushes.clear();
    save();
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0].Path.rfind(target + ".tmp-", 0), 0u) << flushes[0].Path;
    EXPECT_EQ(flushes[0].TargetHeld, "old");
    EXPECT_EQ(flushes[1].Path, Folder);
    EXPECT_EQ(flushes[1].TargetHeld, "new");
  }
  SetDiskFlushObserver({});
}
