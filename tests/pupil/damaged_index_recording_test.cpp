// Recording goes on through an index whose free list is damaged: the first writer that meets
// the damage rebuilds the index file from the rows, and every save after it succeeds with all
// its lines.
#include <gtest/gtest.h>

#include <map>

#include "pupil/logic/attempt_recorder.h"
#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/notice.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tests/pupil/pupil_test_support.h"
#include "tests/test_support.h"

namespace {

pupil::Attempt attemptOf(int64_t pupil, int lines) {
  pupil::Attempt a;
  a.pupilId = pupil;
  a.temaId = 3;
  a.grade = 5;
  a.date = xbase::Date{2024, 3, 15};
  a.nt = lines;
  a.kp = lines;
  a.regim = 1;
  for (int i = 0; i < lines; ++i) a.lines.push_back({1 + i, true, 1, "", 5, 1});
  return a;
}

// Sets the free list head of a CDX (bytes 4-7 of its header) to the page `head` gives for a file
// of `size` bytes; a page it appends to the file goes with it when `page` is set.
struct FreeListDamage {
  const char* what;
  const char* file;
  uint32_t (*head)(uint64_t size);
  bool loopPage;  // a page at head whose link names itself
};

void damage(const std::string& path, const FreeListDamage& d) {
  std::string bytes = testing_support::readFile(path);
  const uint32_t head = d.head(bytes.size());
  if (d.loopPage) {
    std::string page(512, '\0');
    xbase::writeLE32(reinterpret_cast<uint8_t*>(page.data()), head);
    bytes.resize(head);
    bytes += page;
  }
  xbase::writeLE32(reinterpret_cast<uint8_t*>(bytes.data() + 4), head);
  testing_support::writeFile(path, bytes);
}

TEST(DamagedIndexRecording, SavesGoOnThroughADamagedFreeList) {
  const FreeListDamage cases[] = {
      {"the head past the end of the file", "koment.cdx",
       [](uint64_t size) { return static_cast<uint32_t>(size + 64 * 512); }, false},
      {"the head off the page grid", "koment.cdx", [](uint64_t) { return 2u * 512 + 100; }, false},
      {"a free page that links to itself", "koment.cdx",
       [](uint64_t size) { return static_cast<uint32_t>((size + 511) / 512 * 512); }, true},
      {"the attempts' index: the head past the end", "answer.cdx",
       [](uint64_t size) { return static_cast<uint32_t>(size + 512); }, false},
  };
  for (const FreeListDamage& c : cases) {
    SCOPED_TRACE(c.what);
    pupil_test::SchoolDb db;
    pupil::AttemptRecorder rec;
    rec.open(db.dir());
    rec.begin(attemptOf(1, 12));
    rec.write();
    rec.close();
    damage(*xbase::findNoCase(db.dir(), c.file), c);

    std::vector<std::string> notices;
    xbase::setNoticeSink([&](const std::string& line) { notices.push_back(line); });
    std::map<int64_t, int> linesOf;  // attempt key -> lines written
    rec.open(db.dir());
    for (int pupil = 2; pupil <= 150; ++pupil) {
      pupil::Attempt a = attemptOf(pupil, 10 + pupil % 20);
      const int lines = static_cast<int>(a.lines.size());
      rec.begin(std::move(a));
      int64_t key = 0;
      ASSERT_NO_THROW(key = rec.write()) << "save of pupil " << pupil;
      linesOf[key] = lines;
    }
    rec.close();
    xbase::setNoticeSink(nullptr);
    ASSERT_EQ(notices.size(), 1u) << "one rebuild, said once";
    EXPECT_NE(notices[0].find("rebuilt from the rows"), std::string::npos) << notices[0];

    // Every attempt has its lines, found through the index as the reports find them.
    auto koment = xbase::Table::open(db.dir(), "koment.dbf", {.writable = false});
    const int tag = koment->tagOfField(koment->requireField("idkom"));
    for (const auto& [key, lines] : linesOf) {
      EXPECT_EQ(koment->recnosEqual(tag, koment->keyForInteger(tag, key)).size(),
                static_cast<size_t>(lines))
          << "attempt " << key;
    }
    auto check = testing_support::run({testing_support::dbTool(), "check", db.dir()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

}  // namespace
