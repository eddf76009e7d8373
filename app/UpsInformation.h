// The process-wide record of the service's answer, shown by the information window.
#pragma once

struct UpsInformationRecord {
  char statusText[12];
  char model[64];
  char firmwareRevision[64];
  char serialNumber[64];
  char manufactureDate[64];
  char upsId[64];
  char batteryReplacementDate[64];
  int available;  // 1: show the six rows; any other value: the not-available line
};

// All texts empty and available 0 at program start.
extern UpsInformationRecord UpsInformation;
