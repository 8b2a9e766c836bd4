#include "linker/table_store.h"

namespace tarvik {

bool TableStore::Create(const std::string& hostPathInDirectory, std::size_t windowSize) {
  window_.Open(m2::File::CreateUnnamed(hostPathInDirectory, "TARVIK."), windowSize);
  end_ = 0;
  packing_ = false;
  return window_.file().IsOpen();
}

void TableStore::BeginPacking() {
  packWindow_.Share(window_, kWindowSize / 2);  // behind the reading window: half its size does
  packing_ = true;
  packEnd_ = 0;
}

bool TableStore::EndPacking() {
  packing_ = false;
  const bool written = packWindow_.Flush();
  packWindow_.Close();
  return window_.Forget() && written;
}

}  // namespace tarvik
