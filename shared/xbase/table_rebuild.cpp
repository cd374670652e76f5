// Table: tag management and repair: adding and deleting tags, the reindex in place and the rebuild
// of the whole index file aside, the kept old index, the part of a file cut short, the memo file's
// next free block. (The class and its contract: table.h.)
#include <algorithm>
#include <cstring>
#include <ctime>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/notice.h"
#include "shared/xbase/table.h"
#include "shared/xbase/table_parts.h"

namespace xbase {

std::function<bool(Record&)> Table::rowSource() const {
  auto rows = std::make_shared<RowReader>(*this);
  return [rows](Record& out) { return rows->next(out); };
}

void Table::addTag(const std::string& name, const std::string& field) {
  requireWritable();
  int f = requireField(field);
  Lock header = lockAppends();
  refresh();
  if (!index_) {
    std::string cdx = withExtension(path(), ".cdx");
    if (auto existing = findNoCase(path().substr(0, path().find_last_of('/') + 1), baseName(cdx))) {
      index_ = openIndex(*existing, fields_, writable_);
    } else {
      index_ = createCdx(cdx, fields_);
    }
    indexMissing_ = false;
    if (!(flags_ & 0x01)) {
      flags_ |= 0x01;
      file_.writeAt(28, &flags_, 1);
      locks_ = LockScheme(LockScheme::familyOf(version_, flags_), headerLength_,
                          fields_->recordLength());
    }
  }
  inWriteSession([&] {
    mendIfInterrupted();
    index_->addTag(name, f, *fields_, rowSource());
  });
}

void Table::deleteTag(const std::string& name) {
  requireWritable();
  if (!index_) throw Error(path(), "tag " + name + " not found: the table has no index");
  Lock header = lockAppends();
  refresh();  // a reindex elsewhere may have put a new index file in place
  inWriteSession([&] {
    mendIfInterrupted();
    index_->deleteTag(name);
  });
}

void Table::reindex() {
  requireWritable();
  if (!index_) return;
  Lock header = lockAppends();
  refresh();
  inWriteSession([&] { index_->rebuild(*fields_, rowSource()); });
}

namespace {

// The first of "<path>.old", "<path>.old2", ... that names no file.
std::string freeName(const std::string& path, const std::string& suffix) {
  std::string name = path + suffix;
  for (int n = 2; fileExists(name); ++n) name = path + suffix + std::to_string(n);
  return name;
}

// The name under which a rebuild keeps the index file it replaces: "<path>.old", one generation.
// The file kept by the previous rebuild is removed first, and so are the "<path>.old2",
// "<path>.old3", ... that earlier versions kept beside it. Should "<path>.old" not go (another
// machine holding it open on a share that refuses it), the next free name is used this time,
// and the next rebuild removes both.
std::string oldGenerationName(const std::string& path) {
  for (int n = 2;; ++n) {
    const std::string older = path + ".old" + std::to_string(n);
    if (!fileExists(older) || !removeFile(older)) break;
  }
  const std::string old = path + ".old";
  if (fileExists(old) && !removeFile(old)) return freeName(path, ".old");
  return old;
}

}  // namespace

// The bytes past the last whole row go into a file of their own; the count becomes the rows.
std::string Table::keepCutPart() {
  const uint64_t whole = headerLength_ + uint64_t(count_) * fields_->recordLength();
  const uint64_t size = file_.size();
  std::string tail(size > whole ? size - whole : 0, '\0');
  if (!tail.empty()) file_.readExactly(whole, tail.data(), tail.size());
  std::string keep = freeName(path(), ".cut");
  {
    File out = File::create(keep);
    if (!tail.empty()) out.writeAt(0, tail.data(), tail.size());
    out.sync();
  }
  file_.truncate(whole);
  const char eof = 0x1A;
  file_.writeAt(whole, &eof, 1);
  writeHeaderCount(count_);
  file_.sync();
  cut_ = false;
  headerCount_ = count_;
  return keep;
}

// Writes "<index>.tmp" from the rows and renames it over the index; returns the index path.
std::string Table::buildIndexAside(const std::vector<TagDecl>& required, std::string& keptAs) {
  std::vector<std::pair<std::string, int>> tags;
  auto listed = [&](const std::string& name) {
    for (const auto& t : tags) {
      if (sameNameNoCase(t.first, name)) return true;
    }
    return false;
  };
  // Tags of the old file that name fields this table lacks, or expressions, are not carried
  // over: the rows cannot give their keys (a file of another table, or of another program).
  if (index_) {
    for (const TagInfo& t : index_->tags()) {
      if (t.maintainable() && !listed(t.name)) tags.emplace_back(t.name, t.keyField);
    }
  }
  for (const TagDecl& t : required) {
    if (!listed(t.name)) tags.emplace_back(t.name, requireField(t.field));
  }
  const std::string dir = path().substr(0, path().find_last_of('/') + 1);
  std::string target = index_ ? index_->path() : "";
  if (target.empty()) {
    auto existing = findNoCase(dir, baseName(withExtension(path(), ".cdx")));
    target = existing ? *existing : withExtension(path(), ".cdx");
  }
  const std::string fresh = target + ".tmp";
  removeFile(fresh);  // left by a rebuild that was interrupted; ours, never read by anyone
  {
    auto built = createCdx(fresh, fields_);
    built->beginWrite();
    try {
      for (const auto& [name, field] : tags) {
        built->addTag(name, field, *fields_, [](Record&) { return false; });
      }
      built->rebuild(*fields_, rowSource());
    } catch (...) {
      built->endWrite();
      throw;
    }
    built->endWrite();
  }
  {
    File f = File::open(fresh, File::Mode::ReadWrite);
    f.sync();  // complete on disk before its name is the index
  }
  keptAs = fileExists(target) ? oldGenerationName(target) : "";
  replaceKeeping(target, fresh, keptAs);
  return target;
}

uint32_t Table::memoBlocksEnd() const {
  auto* fpt = dynamic_cast<const FptMemo*>(memo_.get());
  if (!fpt) return 0;
  std::vector<int> memoFields;
  for (size_t i = 0; i < fields_->size(); ++i) {
    if (inMemoFile((*fields_)[i])) memoFields.push_back(static_cast<int>(i));
  }
  uint64_t end = 0;
  forEach([&](const Record& r) {
    for (int f : memoFields) {
      uint32_t block = r.memoBlock(f);
      // A pointer to no readable value is a fault of its own (the memo check reports it).
      uint32_t blocks = block ? fpt->blocksAt(block) : 0;
      if (blocks) end = std::max<uint64_t>(end, uint64_t(block) + blocks);
    }
    return true;
  });
  return static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX));
}

// The next free block goes past every value a row names and past the end of the file.
bool Table::repairMemoNextFree() {
  auto* fpt = dynamic_cast<FptMemo*>(memo_.get());
  if (!fpt || !writable_) return false;
  const uint32_t used = memoBlocksEnd();
  if (fpt->nextFreeProblem().empty() && fpt->nextFree() >= used) return false;
  const uint64_t bs = fpt->blockSize();
  // The file's size is read through a fresh look at the memo file (the FPT keeps no size).
  const uint64_t size = File::open(memoPath_, File::Mode::ReadOnly).size();
  fpt->setNextFree(static_cast<uint32_t>(std::max<uint64_t>(used, (size + bs - 1) / bs)));
  return true;
}

Table::Rebuilt Table::rebuildIndex(const std::vector<TagDecl>& required) {
  if (!writable_) throw Error(ErrorKind::ReadOnly, path(), "the table is open for reading only");
  Rebuilt out;
  const bool mdx = index_ && foldCase(index_->path().substr(index_->path().size() - 4)) == ".mdx";
  {
    Lock whole = lockTable();
    refresh();
    if (cut_) out.cutKeptAs = keepCutPart();
    out.memoRepaired = repairMemoNextFree();
    if (mdx) {
      out.indexPath = index_->path();
      index_->beginWrite();
      try {
        index_->rebuild(*fields_, rowSource());
        for (const TagDecl& t : required) {
          if (index_->tagIndex(t.name) < 0) {
            index_->addTag(t.name, requireField(t.field), *fields_, rowSource());
          }
        }
      } catch (...) {
        index_->endWrite();
        throw;
      }
      index_->endWrite();
      return out;
    }
    out.indexPath = buildIndexAside(required, out.keptAs);
    if (index_) retired_.push_back(std::move(index_));
    index_ = openIndex(out.indexPath, fields_, writable_);
    indexMissing_ = false;
    indexDamage_.clear();
    if (!(flags_ & 0x01)) {
      flags_ |= 0x01;
      file_.writeAt(28, &flags_, 1);
    }
  }
  // The lock family follows the flag; changed only once the locks of the old family are gone.
  locks_ =
      LockScheme(LockScheme::familyOf(version_, flags_), headerLength_, fields_->recordLength());
  return out;
}
}  // namespace xbase
