/*
 * Defines the single zero-initialised record that the information window paints.
 */
#include "UpsInformation.h"

UpsInformationRecord UpsInformation = {};
