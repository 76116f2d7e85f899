#pragma once

class HomeController;

// The account is being fetched for the first time: the user controller
// loads and holds neither a subscription nor the user's record yet.
bool isAccountFirstLoad(const HomeController& home);
