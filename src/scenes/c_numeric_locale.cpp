// The thread's numbers in the C form for the time a file is written.
#include "scenes/c_numeric_locale.h"

namespace kelvane {

CNumericLocale::CNumericLocale() {
  // The thread's current locale with its numbers from the C locale.
  const locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
  if (base == static_cast<locale_t>(nullptr)) return;
  numeric_ = newlocale(LC_NUMERIC_MASK, "C", base);
  if (numeric_ == static_cast<locale_t>(nullptr)) {
    freelocale(base);
    return;
  }
  previous_ = uselocale(numeric_);
}

CNumericLocale::~CNumericLocale() {
  if (numeric_ == static_cast<locale_t>(nullptr)) return;
  uselocale(previous_);
  freelocale(numeric_);
}

}  // namespace kelvane
