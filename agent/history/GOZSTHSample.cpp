/*
 * Stamps a sample with the settings' time and sets its initial history mark.
 */
#include "history/GOZSTHSample.h"

#include "history/GOZStatsSettings.h"

GOZSTHSample::GOZSTHSample(const GOZStatsSettings& settings)
    : takenByHistory_(settings.HistoryOn() ? 0 : 1), sampleTime_(settings.Now()) {}

GOZSTHSample::~GOZSTHSample() = default;
