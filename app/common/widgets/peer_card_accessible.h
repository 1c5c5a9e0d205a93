#pragma once

// A screen reader sees the painted peer cards of a PeerCardList as a list of items, each named by
// its peer, and inside each the card's trailing control: the "more" button (a button with a menu,
// pressed as the menu key does) or, in multi-selection mode, the check box.
void installPeerCardAccessible();
