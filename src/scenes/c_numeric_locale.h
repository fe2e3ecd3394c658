// Numbers printed by the C library in their C form (a dot before the decimals) on one thread, whatever the user's locale.
#pragma once

#include <locale.h>

namespace kelvane {

// File formats such as the spreadsheet's XML want "0.7", never the "0,7" a French locale prints.
// While an object lives, the calling thread formats numbers as the C locale does (its other
// categories unchanged); the thread's locale comes back when it goes. Other threads are not touched.
class CNumericLocale {
 public:
  CNumericLocale();
  ~CNumericLocale();
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t numeric_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace kelvane
