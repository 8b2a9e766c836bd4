// "/O": the removal of one module's unreferenced procedures.
#pragma once

#include <cstdint>
#include <vector>

#include "linker/module_storage.h"
#include "linker/tables.h"

namespace tarvik {

// Cuts the procedures not marked referenced out of the module: its code
// closes up (the code and where it goes from the storage), its fixups
// inside them go, those behind them move down. `offsetTable` is scratch
// memory kept from one module to the next; a module that would lose every
// procedure stops the link at `filePos`. True when procedures were removed.
bool RemoveUnreferenced(Module& m, ModuleStorage& storage, std::vector<std::uint16_t>& offsetTable,
                        std::uint16_t filePos);

}  // namespace tarvik
