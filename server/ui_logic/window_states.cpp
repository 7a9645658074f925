/*
 * Stores and reloads a window's position, with one registry key per section and one value per
 * field. Saving writes whatever it is given, and plausibility is judged only on loading.
 */
#include "server/ui_logic/window_states.h"

#include "platform/registry.h"

namespace quillan::server::ui {

std::optional<TWindowState> LoadWindowState(const std::string& Section) {
  platform::TRegistry reg;
  if (!reg.OpenKeyReadOnly(std::string(kWindowStatesKey) + "\\" + Section)) return std::nullopt;
  TWindowState s;
  // A missing value reads as 0. For the width or height that fails the size check below, while a
  // missing left or top simply means 0.
  s.Left = reg.ReadInteger("Left", 0);
  s.Top = reg.ReadInteger("Top", 0);
  s.Width = reg.ReadInteger("Width", 0);
  s.Height = reg.ReadInteger("Height", 0);
  s.Maximized = reg.ReadBool("Maximized", false);
  // A damaged or hand-edited value must not make a window vanish or fill a huge area.
  if (s.Width < 50 || s.Height < 50 || s.Width > 20000 || s.Height > 20000) return std::nullopt;
  return s;
}

bool SaveWindowState(const std::string& Section, const TWindowState& State) {
  platform::TRegistry reg;
  if (!reg.OpenKey(std::string(kWindowStatesKey) + "\\" + Section, true)) return false;
  // Writing stops at the first failure, and the values written before it stay in the key.
  return reg.WriteInteger("Left", State.Left) && reg.WriteInteger("Top", State.Top) &&
         reg.WriteInteger("Width", State.Width) && reg.WriteInteger("Height", State.Height) &&
         reg.WriteBool("Maximized", State.Maximized);
}

}  // namespace quillan::server::ui
