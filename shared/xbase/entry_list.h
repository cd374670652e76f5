// EntryList: the (key, record number) entries of one tag, gathered from the rows in any order
// and read back sorted by key, then record number, for the bottom-up build of a tree.
//
// Memory stays within a budget whatever the table's size: when the entries held exceed it they
// are sorted and written to a temporary file as one run, and the sorted read merges the runs
// with what is still held, as an external sort does. The order is a total one (the key bytes,
// then the record number), so the entries come back in the same sequence however many runs
// there were, and a tree built from them is byte for byte the same. Where no temporary file can
// be made the entries stay in memory.
//
// Not safe for concurrent use from several threads. Throws xbase::Error when the temporary
// file cannot be written or read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xbase::cdx {

class EntryList {
 public:
  // Bytes of entries held in memory before a run is written out, by default.
  static constexpr size_t kDefaultBudget = size_t(8) << 20;

  explicit EntryList(int keyLen, size_t budget = kDefaultBudget);
  ~EntryList();
  EntryList(EntryList&&) noexcept;
  EntryList& operator=(EntryList&&) noexcept;

  // REQUIRES: key holds keyLen bytes; sort() has not been called.
  void add(std::string_view key, uint32_t recno);
  // Ends the adding: sorts what is held; with unique, forEach passes only the first entry of
  // each key.
  void sort(bool unique);
  // Calls each with every entry in order. REQUIRES: sort(). May be called once.
  void forEach(const std::function<void(std::string_view key, uint32_t recno)>& each);
  // Runs written to the temporary file so far (for tests).
  size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    long offset;
    size_t entries;
  };
  size_t width() const { return static_cast<size_t>(keyLen_) + 4; }
  size_t held() const { return data_.size() / width(); }
  void sortHeld();
  void spill();

  int keyLen_;
  size_t budget_;
  bool unique_ = false;
  std::string data_;  // held entries: key bytes, then the record number big-endian
  bool recnoAscending_ = true;
  uint32_t lastRecno_ = 0;
  std::FILE* spillFile_ = nullptr;  // the runs, one after another; removed when closed
  bool noSpill_ = false;            // no temporary file could be made
  std::vector<Run> runs_;
};

}  // namespace xbase::cdx
