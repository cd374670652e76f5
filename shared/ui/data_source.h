// DataSource: the link between one dataset and the controls that show it.
//
// Every control of this folder is bound to a data source rather than to the dataset itself, so
// that the rule "typing starts editing" can be switched off for one dataset (autoEdit false):
// then a control changes the row only while the dataset is already being edited, as after the
// navigator's edit button. The data source does not own the dataset; it must outlive the
// controls bound to it.
#pragma once

#include "shared/data/dataset.h"

namespace kui {

class DataSource {
 public:
  explicit DataSource(kdata::Dataset& dataset, bool autoEdit = true)
      : dataset_(&dataset), autoEdit_(autoEdit) {}
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  kdata::Dataset& dataset() const { return *dataset_; }
  bool autoEdit() const { return autoEdit_; }
  void setAutoEdit(bool on) { autoEdit_ = on; }

 private:
  kdata::Dataset* dataset_;
  bool autoEdit_;
};

}  // namespace kui
