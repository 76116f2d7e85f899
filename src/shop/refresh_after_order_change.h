#pragma once

// What placing or cancelling an order moves on the account: the part of the
// balance it takes or gives back and the coupon it uses or frees. Starts the
// reload of the user's data (kept only while the session it started in
// lasts) and of the coupon wallet, each only while registered, without
// waiting for either; each logs its own failure.
void refreshAfterOrderChange();
