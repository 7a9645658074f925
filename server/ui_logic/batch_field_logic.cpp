/*
 * Decides which characters a field name may hold and what confirming the dialog does, checking the
 * cell before the name.
 */
#include "server/ui_logic/batch_field_logic.h"

#include "foundation/xml_conversions.h"

namespace quillan::server::ui {

bool IsFieldNameKey(char32_t Key) {
  return Key == 8 || (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z') || (Key >= 'a' && Key <= 'z') ||
         Key == '_';
}

std::string FilterFieldName(const std::string& Text) {
  std::string out;
  // Backspace is a key but not text, so it is dropped here; bytes above 127 fail too, so "naïve"
  // becomes "nave".
  for (char c : Text)
    if (c != 8 && IsFieldNameKey(static_cast<unsigned char>(c))) out += c;
  return out;
}

TBatchOk BatchFieldOk(bool CellChosen, const std::string& FieldNameText, std::string& FieldName) {
  if (!CellChosen) return TBatchOk::FocusSource;
  FieldName = std::string(foundation::TrimBlanks(FieldNameText));
  return FieldName.empty() ? TBatchOk::FocusFieldName : TBatchOk::Close;
}

}  // namespace quillan::server::ui
