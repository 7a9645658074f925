/*
 * Fills the check list and converts between its check marks and a comma-separated string of codes.
 * A code is kept nowhere but in the entry's visible text, and both directions cut it out from
 * there.
 */
#include "plugins/GeniusKit/ui/message_types_group.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <set>

#include "plugins/GeniusKit/genius_tables.h"

namespace quillan::plugins::genius::ui {

namespace {

// The code must stand before the first colon and contain no comma, or SetTypes could not match it.
const char* const kEntries[] = {
    "ac: action", "box: boxscore (Statistics for teams and players for the match)", "cs: competition statistics",
    "mi: match information", "of: officials", "pbp: playbyplay", "sc: schedule", "sd: standings", "se: setup",
    "st: status", "su: summary", "te: teams"};

std::string CodeOf(const QListWidgetItem* Item) { return Item->text().section(':', 0, 0).toStdString(); }

}  // namespace

TMessageTypesGroup::TMessageTypesGroup(QWidget* Owner) : controls::TkzGroupBox(Owner) {
  SetCaption("Connection Parameters");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 18, 8, 8);
  List = new QListWidget(this);
  for (const char* entry : kEntries) {
    auto* item = new QListWidgetItem(QString::fromUtf8(entry), List);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, so the unchecked state must be
    // set too.
    item->setCheckState(Qt::Unchecked);
  }
  layout->addWidget(List);
  auto* types = new QLabel(
      QString("Types: A comma separated value of the message types to be sent through the feed. If not set, then the "
              "following value is assumed. ") +
          kDefaultMessageTypes,
      this);
  types->setWordWrap(true);
  layout->addWidget(types);
  auto* note = new QLabel("Note: action(ac) and playbyplay(pbp) should be enabled if you want shotchart table.", this);
  note->setWordWrap(true);
  layout->addWidget(note);
}

// Parts are compared as they stand, without trimming: "ac,te" checks two entries, while in "ac,
// te" the part " te" matches none. Empty text gives one empty part and so unchecks every entry.
void TMessageTypesGroup::SetTypes(const std::string& Types) {
  std::set<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = Types.find(',', at);
    parts.insert(Types.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  for (int i = 0; i < List->count(); ++i)
    List->item(i)->setCheckState(parts.count(CodeOf(List->item(i))) != 0 ? Qt::Checked : Qt::Unchecked);
}

// The order is that of the list, so "te,ac" set before comes back as "ac,te". With nothing checked
// the result is empty.
std::string TMessageTypesGroup::Types() const {
  std::string out;
  for (int i = 0; i < List->count(); ++i) {
    if (List->item(i)->checkState() != Qt::Checked) continue;
    if (!out.empty()) out += ',';
    out += CodeOf(List->item(i));
  }
  return out;
}

}  // namespace quillan::plugins::genius::ui
