#pragma once
// A Qt list handed from a fake's server thread to a test, copied under the fake's lock into a block
// of its own. A plain copy shares the block: when the server thread next appends, Qt asks whether
// the block is still shared with a load that orders nothing and then moves the entries in place, so
// the reader's last reads of them are not ordered before those writes (ThreadSanitizer saw it).
template <class List>
List unsharedCopy(const List& list) {
    List copy = list;
    copy.detach();
    return copy;
}
