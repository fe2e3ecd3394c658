// Temporaries beside a destination: complete or nothing, the owner's file kept on failure, killed runs swept, French reasons.
#include "formats/temporary_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/system_error_text.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Sorted so that comparisons do not depend on the directory's iteration order.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = test::ReadWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

// Runs `body` in a child process and gives how it ended.
template <typename Body>
int InChild(Body body) {
  // The child calls _exit instead of returning, so it never runs the test framework's teardown or
  // atexit handlers. The parent reads the raw wait status, which callers decode with WIFEXITED or
  // WIFSIGNALED.
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(TemporaryFiles, NamesAreHiddenOursAndWithinTheNameLimit) {
  // The name is a dot, the destination name, ".kelvane-" and a random part. A 255-character
  // destination still yields exactly 255 characters, so the destination part is cut to fit.
  const std::string name = TemporaryNameFor("clip.avi");
  EXPECT_EQ(name.rfind(".clip.avi.kelvane-", 0), 0u) << name;
  EXPECT_TRUE(IsTemporaryName(name));
  EXPECT_NE(TemporaryNameFor("clip.avi"), name);  // random part
  const std::string longest = TemporaryNameFor(std::string(255, 'x'));
  EXPECT_EQ(longest.size(), 255u);
  EXPECT_TRUE(IsTemporaryName(longest));
  // Rejected names: no random part, a slash, no leading dot, a random part of five characters, or
  // another tag.
  for (const char* other : {"clip.avi", ".clip.avi", ".clip.avi.kelvane-", ".clip.avi.kelvane-ab/def", "clip.avi.kelvane-abcdef",
                            ".clip.avi.kelvane-abcde", ".clip.avi.tmp-abcdef"})
    EXPECT_FALSE(IsTemporaryName(other)) << other;
}

TEST(TemporaryFiles, AWholeFileIsWrittenOrNothingIsLeft) {
  test::ScratchFolder folder;
  const fs::path destination = folder / "scenes.srt";
  // An empty error code means success, hence ASSERT_FALSE.
  ASSERT_FALSE(WriteFileAtomically(destination, std::string_view("first")));
  EXPECT_EQ(Text(destination), "first");

  // A replacement keeps the permissions of the file it replaces.
  ::chmod(destination.c_str(), 0640);
  ASSERT_FALSE(WriteFileAtomically(destination, std::string_view("second")));
  EXPECT_EQ(Text(destination), "second");
  struct stat status {};
  ASSERT_EQ(::stat(destination.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // A file made read-only by its owner is not replaced; a folder is not a file.
  ::chmod(destination.c_str(), 0444);
  // A file made read-only is refused with permission_denied, even though the folder would allow a
  // rename over it.
  EXPECT_EQ(WriteFileAtomically(destination, std::string_view("third")), std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(Text(destination), "second");
  fs::create_directory(folder / "sub");
  EXPECT_EQ(WriteFileAtomically(folder / "sub", std::string_view("x")), std::make_error_code(std::errc::is_a_directory));
  // A missing parent folder is an error. The listing afterwards shows that none of the failed
  // writes left a temporary.
  EXPECT_TRUE(WriteFileAtomically(folder / "missing" / "x.srt", std::string_view("x")));
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"scenes.srt", "sub"}));
}

TEST(TemporaryFiles, AWriteThatFailsLeavesTheOldFileAndNoTemporary) {
  test::ScratchFolder folder;
  const fs::path destination = folder / "list.csv";
  ASSERT_FALSE(WriteFileAtomically(destination, std::string_view("old")));
  // The file size limit stands in for a full disk: the write fails part way.
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::error_code error = WriteFileAtomically(destination, std::string(4096, 'n'));
    ::_exit(error == std::errc::file_too_large ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The old content and a folder holding only the destination show that the partial temporary was
  // removed.
  EXPECT_EQ(Text(destination), "old");
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"list.csv"}));
}

TEST(TemporaryFiles, ALinkIsWrittenThroughAndStaysALink) {
  test::ScratchFolder folder;
  ASSERT_FALSE(WriteFileAtomically(folder / "real.scn", std::string_view("old")));
  // The link's target is relative. The write must land in real.scn and leave link.scn a symbolic
  // link.
  fs::create_symlink("real.scn", folder / "link.scn");
  ASSERT_FALSE(WriteFileAtomically(folder / "link.scn", std::string_view("new")));
  EXPECT_TRUE(fs::is_symlink(folder / "link.scn"));
  EXPECT_EQ(Text(folder / "real.scn"), "new");
}

TEST(TemporaryFiles, AnUncommittedTemporaryGoesAway) {
  test::ScratchFolder folder;
  fs::path made;
  {
    // Destroyed at the end of this block without being committed, so the temporary file must be
    // deleted.
    TemporaryBeside temporary;
    ASSERT_FALSE(temporary.Create(folder / "a_type1.avi"));
    made = temporary.path();
    EXPECT_TRUE(IsTemporaryName(made.filename().string()));
    EXPECT_TRUE(fs::exists(made));
    ASSERT_FALSE(temporary.Write(std::string_view("partial")));
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(NamesIn(folder.path()).empty());
}

TEST(TemporaryFiles, OnlyTheTemporariesOfDeadRunsAreSwept) {
  test::ScratchFolder folder;
  // A run killed while writing: its temporary stays behind, no process holds it.
  const int status = InChild([&] {
    TemporaryBeside temporary;
    // SIGKILL runs no destructors, so this temporary stays with no process holding it.
    if (temporary.Create(folder / "killed.avi")) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  // A run still writing (this process), and files that only look like ours.
  TemporaryBeside living;
  ASSERT_FALSE(living.Create(folder / "living.avi"));
  test::WriteWholeFile(folder / "holiday.avi", {1});
  test::WriteWholeFile(folder / ".holiday.avi.kelvane", {1});
  fs::create_directory(folder / ".dir.kelvane-abcdef");
  // Five entries: the killed run's temporary, the living one, and three look-alikes (no dot, no
  // random part, a directory).
  ASSERT_EQ(NamesIn(folder.path()).size(), 5u);

  // Only the killed run's file is swept. The count is 1, and a second sweep finds nothing.
  EXPECT_EQ(SweepAbandonedTemporaries(folder.path()), 1);
  const std::vector<std::string> left = NamesIn(folder.path());
  EXPECT_EQ(left.size(), 4u);
  for (const std::string& name : left) EXPECT_EQ(name.find(".killed.avi"), std::string::npos) << name;
  EXPECT_TRUE(fs::exists(living.path()));
  EXPECT_EQ(SweepAbandonedTemporaries(folder.path()), 0);
}

TEST(TemporaryFiles, TheSignalCleanUpRemovesWhatTheProcessHolds) {
  test::ScratchFolder folder;
  const int status = InChild([&] {
    TemporaryBeside first;
    TemporaryBeside second;
    if (first.Create(folder / "a.avi") || second.Create(folder / "b.wav")) ::_exit(1);
    // Removes the files of both live TemporaryBeside objects. The child exits 2 if either remains;
    // its destructors never run, because _exit follows.
    RemoveLiveTemporariesFromSignalHandler();
    ::_exit(fs::exists(first.path()) || fs::exists(second.path()) ? 2 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(NamesIn(folder.path()).empty());
}

TEST(SystemErrorText, TheSystemsReasonInFrench) {
  // The system's messages are given in French; an unknown value still yields non-empty text.
  EXPECT_EQ(SystemErrorText(EACCES), "Permission non accordée");
  EXPECT_EQ(SystemErrorText(ENOSPC), "Aucun espace disponible sur le périphérique");
  EXPECT_EQ(SystemErrorText(std::make_error_code(std::errc::read_only_file_system)),
            "Système de fichiers accessible en lecture seulement");
  EXPECT_FALSE(SystemErrorText(12345).empty());  // unknown values keep the system's own words
}

}  // namespace
}  // namespace kelvane
