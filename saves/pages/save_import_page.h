// save_import_page: the "Saves" row's button on the maintenance page and the "Import saves" popup.
// They only draw, register their script ids and call the rules of saves/save_import.h.
#pragma once

namespace app {

// The button "Import saves..." (in the launcher) or, elsewhere, the note that says where to import.
void draw_save_import_row(bool in_launcher, bool mod_operation_running);

// The "Import saves" popup, while it is wanted open; the maintenance page draws it every frame.
void draw_save_import_dialog();

}  // namespace app
