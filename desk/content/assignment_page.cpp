/*
 * Builds the page's widgets over the data module's shared tables and stores the choice made there.
 * A click hands tZadacha, tTema, tKlass and the mode index to setAssignment, which reads the
 * current topic and class rows itself, so this code passes on no selection but the mode. The two
 * labels are bound to dsZadacha and so follow the stored row.
 */
#include "desk/content/assignment_page.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/content/assignment.h"
#include "desk/content/content_page.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_edits.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_lookup.h"
#include "shared/ui/message_box.h"

namespace desk {

namespace {

QLabel* newDisplayText(QWidget* parent, const char* name, const char* colour, int points) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  QFont font = label->font();
  font.setBold(true);
  font.setPointSize(points);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(QLatin1String(colour)));
  label->setPalette(palette);
  label->setTextFormat(Qt::PlainText);  // a title is shown as typed, never as markup
  label->setWordWrap(true);
  return label;
}

}  // namespace

AssignmentPage::AssignmentPage(Tdata& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("AssignmentPage"));
  DBGrid4 = newClassList(data, QStringLiteral("DBGrid4"), 49, this);

  DBLookupListBox2 = new kui::DbLookupList(this);
  DBLookupListBox2->setObjectName(QStringLiteral("DBLookupListBox2"));
  DBLookupListBox2->setListSource(data.dsTema, QStringLiteral("IdTema"), QStringLiteral("Name"));

  DBText1 = newDisplayText(this, "DBText1", "#800000", 14);
  DBText2 = newDisplayText(this, "DBText2", "#000080", 20);
  shown_ = new kui::DbRecordBinder(data.dsZadacha, this);
  // The field's text goes into the label's "text" property; setAssignment closes and opens zadacha
  // after posting, which brings a new assignment here.
  shown_->bind(DBText1, QStringLiteral("NAME"), "text");
  shown_->bind(DBText2, QStringLiteral("KLASSNAME"), "text");

  rgRegim = new QGroupBox(QStringLiteral("Режим тестирования"), this);
  rgRegim->setObjectName(QStringLiteral("rgRegim"));
  modes_ = new QButtonGroup(this);
  auto* modesLayout = new QVBoxLayout(rgRegim);
  for (int i = 0; i < 3; ++i) {
    rgRegimItems[i] = new QRadioButton(kTestModes[i], rgRegim);
    rgRegimItems[i]->setObjectName(QStringLiteral("rgRegim%1").arg(i));
    // The button's id is its index in kTestModes, which is what checkedId() returns: the third
    // button has id 2, and setAssignment stores it as regim 3.
    modes_->addButton(rgRegimItems[i], i);
    modesLayout->addWidget(rgRegimItems[i]);
  }
  rgRegimItems[0]->setChecked(true);

  BitBtn1 = new QPushButton(QStringLiteral("Установить"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  connect(BitBtn1, &QPushButton::clicked, this, &AssignmentPage::BitBtn1Click);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBGrid4);
  auto* right = new QVBoxLayout;
  right->addWidget(DBLookupListBox2, 1);
  right->addWidget(DBText1);
  right->addWidget(DBText2);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(rgRegim, 1);
  bottom->addWidget(BitBtn1, 0, Qt::AlignBottom);
  right->addLayout(bottom);
  layout->addLayout(right, 1);
}

// checkedId() is -1 when no button is checked; raising that to 0 keeps the range setAssignment
// requires.
int AssignmentPage::itemIndex() const { return std::max(0, modes_->checkedId()); }

// The index must be 0 to 2, as it goes straight into the array.
void AssignmentPage::setItemIndex(int index) { rgRegimItems[index]->setChecked(true); }

// The engine's errors end here in a message box, because an exception must not leave a slot into
// Qt's event loop. By then setAssignment has cancelled a row it could not post.
void AssignmentPage::BitBtn1Click() {
  try {
    setAssignment(data_.tZadacha, data_.tTema, data_.tKlass, itemIndex());
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

}  // namespace desk
