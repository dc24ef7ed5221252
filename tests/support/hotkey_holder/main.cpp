// Another X client holding key combinations, as a desktop tool that grabbed them first: grabs each
// combination given on the command line ("ctrl+shift+1", modifiers ctrl, shift, alt, super, then one
// key name as X spells it) on the root window of $DISPLAY, prints "held N" once the server has
// taken them all, and keeps them until its input ends; then the connection closes and the server
// lets them go. Exits 1 (printing why) when the display can't be opened or a grab is refused.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/keysym.h>

namespace {
struct Combination {
    uint16_t modifiers = 0;
    xcb_keysym_t keysym = 0;
};

bool parse(const std::string& text, Combination& out) {
    size_t start = 0;
    for (;;) {
        const size_t plus = text.find('+', start);
        const std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (plus == std::string::npos) {
            if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) out.keysym = xcb_keysym_t(std::tolower(part[0]));
            else if (part.size() >= 2 && part[0] == 'F') out.keysym = XK_F1 + xcb_keysym_t(std::atoi(part.c_str() + 1) - 1);
            else return false;
            return true;
        }
        if (part == "ctrl") out.modifiers |= XCB_MOD_MASK_CONTROL;
        else if (part == "shift") out.modifiers |= XCB_MOD_MASK_SHIFT;
        else if (part == "alt") out.modifiers |= XCB_MOD_MASK_1;
        else if (part == "super") out.modifiers |= XCB_MOD_MASK_4;
        else return false;
        start = plus + 1;
    }
}
}  // namespace

int main(int argc, char** argv) {
    int screenIndex = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenIndex);
    if (xcb_connection_has_error(conn)) {
        std::printf("no display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn);
    int held = 0;
    for (int a = 1; a < argc; ++a) {
        Combination c;
        if (!parse(argv[a], c)) {
            std::printf("unknown combination %s\n", argv[a]);
            return 1;
        }
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, c.keysym);
        if (!codes || *codes == XCB_NO_SYMBOL) {
            std::printf("no key code for %s\n", argv[a]);
            return 1;
        }
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(conn, 1, root, c.modifiers, *codes, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::free(codes);
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            std::free(error);
            std::printf("refused %s\n", argv[a]);
            return 1;
        }
        ++held;
    }
    std::printf("held %d\n", held);
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(conn);
    return 0;
}
