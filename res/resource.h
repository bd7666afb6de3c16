// Resource ids, shared by the resource script and the code.
#pragma once

#define IDD_QUENTAUPDATE_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_NETZ_DIALOG 129
#define IDD_ADMIN_DIALOG 131

#define IDC_NOTICE 1000
#define IDC_PROGRESS 1001

// The administrator login dialog.
#define IDC_ADMIN_PASSWORD 1229
#define IDC_ADMIN_LOGIN 1230
#define IDC_ADMIN_NOTICE 1347
#define IDC_ADMIN_NO_RIGHTS 2865
#define IDC_ADMIN_PASSWORD_LABEL 2866
#define IDC_ADMIN_LOGIN_LABEL 2867

// A static that the code never addresses.
#define IDC_STATIC (-1)

// The program's version, in the version resource.
#define QUENTA_VERSION_BINARY 1,0,0,0
#define QUENTA_VERSION_TEXT "1.0.0.0"
