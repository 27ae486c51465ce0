// The dialogs' and their texts' resource numbers, shared by the resource
// script and the code that shows them.
#pragma once

#define IDD_SETTINGS 100
#define IDD_ABOUT 101

#define IDC_ID3V24 1001
#define IDC_MEMORYINPUT 1002
#define IDC_MEMORY_NOTE 1003
#define IDC_SETTINGS_PATH 1004
#define IDC_SETTINGS_STATE 1005
#define IDC_ALLFORMATS 1006
#define IDC_ALLPICTURES 1007

// One string-table block of 16, so that one lookup finds them all.
#define IDS_CAPTION 16
#define IDS_FILE_ABSENT 17
#define IDS_SAVED_PER_USER 18
#define IDS_SAVE_FAILED 19
// The other formats' box, around the names the container table lists: the
// text before the first, between two, before the last, after it.
#define IDS_FORMATS_BEFORE 20
#define IDS_FORMATS_BETWEEN 21
#define IDS_FORMATS_LAST 22
#define IDS_FORMATS_AFTER 23
