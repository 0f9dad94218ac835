/* Holds a passive key grab on the root window, as another desktop program would, until it
 * is killed. Usage: e2e_key_grabber ctrl+alt+r
 * Prints "grabbed" once every lock variant is held; exits 1 when the grab is refused. */
#include <xcb/xcb.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Adds the modifier's bit to mods, keeping those already set, and returns 0 for any other name so
   that the caller can try it as a key. Alt and super are taken to be Mod1 and Mod4, the usual X
   layout. */
static int parse_modifier(const char *name, uint16_t *mods)
{
    if (!strcmp(name, "ctrl") || !strcmp(name, "control"))
        *mods |= XCB_MOD_MASK_CONTROL;
    else if (!strcmp(name, "alt"))
        *mods |= XCB_MOD_MASK_1;
    else if (!strcmp(name, "shift"))
        *mods |= XCB_MOD_MASK_SHIFT;
    else if (!strcmp(name, "super"))
        *mods |= XCB_MOD_MASK_4;
    else
        return 0;
    return 1;
}

/* The first keycode whose mapping holds keysym (Latin-1 keysyms equal their character). */
static xcb_keycode_t keycode_for(xcb_connection_t *c, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    /* The usual keycode range of 8 to 255 gives 248, which still fits in eight bits. */
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), NULL);
    /* 0 can serve as the failure value because X keycodes start at 8. */
    if (!map)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    /* The reply is one flat table with keysyms_per_keycode entries for each keycode. With 7
       entries per keycode and a minimum of 8, index 200 belongs to keycode 8 + 28 = 36. */
    for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i) {
        if (syms[i] == keysym)
            found = setup->min_keycode + i / map->keysyms_per_keycode;
    }
    free(map);
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODIFIER+...+KEY (e.g. ctrl+alt+r)\n", argv[0]);
        return 2;
    }
    /* strtok writes into the string it splits, so it works on a copy. */
    char *spec = strdup(argv[1]);
    uint16_t mods = 0;
    xcb_keysym_t keysym = 0;
    for (char *part = strtok(spec, "+"); part; part = strtok(NULL, "+")) {
        /* "Ctrl+Alt+R" means the same as "ctrl+alt+r"; an upper-case letter does not imply shift. */
        for (char *p = part; *p; ++p)
            *p = (char)tolower((unsigned char)*p);
        if (parse_modifier(part, &mods))
            continue;
        if (strlen(part) != 1 || !isalnum((unsigned char)part[0])) {
            fprintf(stderr, "unknown key: %s\n", part);
            return 2;
        }
        /* Modifiers and key may come in any order. When several keys are given the last one
           counts, so "ctrl+a+b" grabs b. */
        keysym = (xcb_keysym_t)part[0];
    }
    free(spec);
    if (!keysym) {
        fprintf(stderr, "no key given\n");
        return 2;
    }

    int screen_number = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screen_number);
    /* xcb_connect returns a connection object even on failure, so the error has to be asked for. */
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    /* Walks to the screen that the display name selects, since the grab is made on that screen's
       root window. */
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_keycode_t keycode = keycode_for(c, keysym);
    if (!keycode) {
        fprintf(stderr, "no keycode for the key\n");
        return 1;
    }

    /* CapsLock, NumLock (Mod2) and both. */
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    int refused = 0;
    /* A passive grab matches the modifier state exactly: with NumLock on, a grab for ctrl+alt
       alone would not fire. */
    for (size_t i = 0; i < sizeof locks / sizeof locks[0]; ++i) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, root, mods | locks[i], keycode, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        /* Waits for the server's answer to this one request, so a refusal is known before anything
           is printed. */
        xcb_generic_error_t *error = xcb_request_check(c, cookie);
        if (error) {
            refused = 1;
            free(error);
        }
    }
    if (refused) {
        fprintf(stderr, "the key is grabbed by another client\n");
        /* Closing the connection also releases the variants that were granted. */
        xcb_disconnect(c);
        return 1;
    }
    /* Flushed at once, because output to a pipe is buffered and a waiting parent would otherwise
       see nothing while this process lives on. */
    printf("grabbed\n");
    fflush(stdout);

    /* The grab lasts as long as the connection. */
    xcb_generic_event_t *event;
    /* Events are only drained; the loop ends when the connection breaks. */
    while ((event = xcb_wait_for_event(c)))
        free(event);
    xcb_disconnect(c);
    return 0;
}
