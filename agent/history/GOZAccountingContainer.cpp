#include "history/GOZAccountingContainer.h"

void GOZAccountingContainer::CheckLists() {
  zbiAccounting_.check(keepCount_, zbiAccountingReader, messageDetailReader, callDetailReader);
  queueAccounting_.check(keepCount_, queueAccountingReader, messageDetailReader, 0);
}
