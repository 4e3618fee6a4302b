#include "nmea/nmea.h"
void DecodeNmeaSentence(char*) {}
void ResetNmea() {}
