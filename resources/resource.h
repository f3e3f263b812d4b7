// Resource ids of the stub, shared by resources/stub.rc and driver/.
#ifndef VSFX_RESOURCES_RESOURCE_H_
#define VSFX_RESOURCES_RESOURCE_H_

#define IDI_PROGRAM 99   // the executable's own icon (32x32 and 16x16)
#define IDI_PACKAGE 103  // icon of the progress window class and both dialogs

#define IDD_PROGRESS 101
#define IDD_PASSWORD 102

#define IDC_MESSAGE_TEXT 200
#define IDC_PASSWORD_EDIT 104
#define IDC_PROGRESS_BAR 1000

// String table; 1 is the caption of every message.
#define IDS_CAPTION 1
#define IDS_NO_DISK_SPACE 2
#define IDS_EXTRACT_FAILED 3
#define IDS_LAUNCH_FAILED 4
#define IDS_CANNOT_CREATE 5
#define IDS_CANNOT_OPEN 6
#define IDS_WRONG_PASSWORD 7
#define IDS_CONFIRM 8
#define IDS_NO_DIRECTORY 9
#define IDS_CORRUPT 10
#define IDS_DECOMPRESSION_FAILED 11
#define IDS_PATH_TOO_LONG 12
#define IDS_LEFT_BEHIND 13

// The package descriptor: resource "MYRESOURCE" of type 1024. A #define,
// for windres; it must equal package::kResourceType, which the builder
// looks for (driver/descriptor.cc asserts that they agree).
#define RT_PACKAGE_DESCRIPTOR 1024

#endif  // VSFX_RESOURCES_RESOURCE_H_
