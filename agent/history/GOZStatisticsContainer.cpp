#include "history/GOZStatisticsContainer.h"

void GOZStatisticsContainer::CheckLists() {
  zbiStatistics_.check(keepCount_, zbiStatisticsReader, messageDetailReader, callDetailReader);
  queueStatistics_.check(keepCount_, queueStatisticsReader, messageDetailReader, 0);
  channelStatistics_.check(keepCount_, channelStatisticsReader, 0, 0);
}
