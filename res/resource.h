// Resource ids, shared by the resource script and the code.
#pragma once

#define IDD_QUENTAUPDATE_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_NETZ_DIALOG 129
#define IDD_ADMIN_DIALOG 131

#define IDC_NOTICE 1000
#define IDC_PROGRESS 1001

// The program's version, in the version resource.
#define QUENTA_VERSION_BINARY 1,0,0,0
#define QUENTA_VERSION_TEXT "1.0.0.0"
