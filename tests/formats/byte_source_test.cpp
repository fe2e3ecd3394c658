// The file byte source: only regular files open, and a FIFO named like a video never blocks the opening.
#include "formats/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// The error text of opening `path`, or "opened".
std::string OpenOutcome(const std::string& path) {
  try {
    FileByteSource source(path);
    return "opened";
  } catch (const FileOpenError& error) {
    return error.what();
  }
}

TEST(FileByteSource, OnlyRegularFilesOpen) {
  ScratchFolder folder;
  WriteWholeFile(folder / "clip.avi", {1, 2, 3});
  std::filesystem::create_directory(folder / "dossier.avi");
  const std::string fifo = (folder / "tube.avi").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(OpenOutcome((folder / "clip.avi").string()), "opened");
  EXPECT_NE(OpenOutcome((folder / "dossier.avi").string()).find("is a folder"), std::string::npos);
  EXPECT_NE(OpenOutcome((folder / "absent.avi").string()).find("absent.avi"), std::string::npos);
  // A FIFO has no writer: opening it for reading would wait for one.
  auto opening = std::async(std::launch::async, [&] { return OpenOutcome(fifo); });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "opening a FIFO blocks";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked opening go on
    if (writer >= 0) ::close(writer);
  }
  EXPECT_NE(opening.get().find("is not a regular file"), std::string::npos);

  // What is read after the flag change: a regular file reads whole.
  FileByteSource source((folder / "clip.avi").string());
  std::vector<std::uint8_t> bytes(3);
  EXPECT_EQ(source.readAt(0, bytes), 3u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kelvane
