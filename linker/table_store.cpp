/*
 * Opens a table store on a new unnamed file, empty and with no packing pass.
 */
#include "linker/table_store.h"

namespace tarvik {

bool TableStore::Create(const std::string& hostPathInDirectory, std::size_t windowSize) {
  window_.Open(m2::File::CreateUnnamed(hostPathInDirectory, "TARVIK."), windowSize);
  end_ = 0;
  packer_.Abandon();
  // A failed creation shows only here, as the window's file not being open.
  return window_.file().IsOpen();
}

}  // namespace tarvik
