// Tests of recovery copies: written and removed with the work, found again only when their editor is gone.
#include "TempDir.h"
#include "TestFiles.h"

#include "document/Document.h"
#include "document/Recovery.h"
#include "model/ProjectFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::TTempDir;

// The files another editor (process 4242) leaves: a project copy, its original name, its lock.
std::string LeaveCopy(const TTempDir& dir, const std::string& original) {
  const std::string stem = dir.Path("recovery-4242");
  TProject project;
  THotkey h;
  h.Key = 'A';
  project.Hotkeys.push_back(h);
  SaveProjectFile(stem + ".krv", project, "/clips/a.avi");
  test::WriteText(stem + ".name", original);
  test::WriteText(stem + ".lock", "");
  return stem;
}

TEST(RecoveryTest, ACopyIsOfferedOnlyOnceItsEditorNoLongerHoldsTheLock) {
  TTempDir dir{"korvane-recovery"};
  const std::string stem = LeaveCopy(dir, "/home/user/song.krv");
  TRecoveryFiles mine(std::filesystem::path(stem).parent_path().string());
  const int lock = ::open((stem + ".lock").c_str(), O_RDWR);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  EXPECT_TRUE(mine.FindLeftCopies().empty());  // its editor runs
  ::close(lock);
  const std::vector<TLeftCopy> left = mine.FindLeftCopies();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ProjectFile, stem + ".krv");
  EXPECT_EQ(left[0].OriginalName, "/home/user/song.krv");
}

TEST(RecoveryTest, TheCopyHoldsTheWorkAndGoesWithItsRemoval) {
  TTempDir dir{"korvane-recovery"};
  TRecoveryFiles mine(dir.Path("state/korvane"));
  TDocument document;
  THotkey h;
  h.Key = 'B';
  document.AddHotkey(h);
  EXPECT_FALSE(mine.Exists());
  mine.Write(document);
  mine.WaitForWrites();  // written on its worker
  EXPECT_TRUE(mine.Exists());
  EXPECT_EQ(test::ReadBytes(mine.ProjectFile()), ProjectFileBytes(document.Project(), ""));
  EXPECT_TRUE(mine.FindLeftCopies().empty());  // its own copy is never offered
  mine.Remove();
  EXPECT_FALSE(mine.Exists());
}

// Copies asked for one after another: the last one is what stays; and a removal right after a
// copy was asked for leaves nothing behind, whatever the worker was doing.
TEST(RecoveryTest, TheLastCopyAskedForStaysAndARemovalIsFinal) {
  TTempDir dir{"korvane-recovery"};
  TRecoveryFiles mine(dir.Path("state/korvane"));
  TDocument document;
  for (char key : {'A', 'B', 'C', 'D'}) {
    THotkey h;
    h.Key = key;
    document.AddHotkey(h);
    mine.Write(document);
  }
  mine.WaitForWrites();
  EXPECT_EQ(test::ReadBytes(mine.ProjectFile()), ProjectFileBytes(document.Project(), ""));
  for (int i = 0; i < 20; ++i) {
    mine.Write(document);
    mine.Remove();
    mine.WaitForWrites();
    EXPECT_FALSE(mine.Exists()) << i;
  }
}

TEST(RecoveryTest, ARecoveredProjectIsUnsavedAndKeepsItsOriginalName) {
  TTempDir dir{"korvane-recovery"};
  const std::string stem = LeaveCopy(dir, "/home/user/song.krv");
  TDocument document;
  EXPECT_ANY_THROW(document.OpenRecovered(stem + ".krv", "/home/user/song.krv"));  // the clip is gone
  EXPECT_EQ(document.FileName(), "/home/user/song.krv");
  EXPECT_TRUE(document.Modified());
  ASSERT_EQ(document.Project().Hotkeys.size(), 1u);
  EXPECT_EQ(document.ClipPath(), "/clips/a.avi");
  TRecoveryFiles::Discard({stem + ".krv", "", 0, stem});
  EXPECT_FALSE(std::filesystem::exists(stem + ".krv"));
  EXPECT_FALSE(std::filesystem::exists(stem + ".name"));
}

} // namespace
} // namespace korvane
