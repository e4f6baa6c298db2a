// The About box: everything it shows comes from its template; the procedure only closes it.
#include "viewers/viewers.h"

INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        return 1;
    case WM_COMMAND:
        // "OK", Esc, Enter and the close box all arrive as IDCANCEL with notification code 0.
        if (wParam == IDCANCEL) EndDialog(dialog, 1);
        return 0;
    default:
        return 0;
    }
}
