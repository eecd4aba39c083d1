/*
 * One EntryState per process, built on first use and kept until exit.
 */
#include "app/entry.h"

namespace app {

EntryState& entry_state() {
    static EntryState state;
    return state;
}

}  // namespace app
