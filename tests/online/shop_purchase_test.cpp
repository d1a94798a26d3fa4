// Shop purchases over the embedded backend with injected cloud failures: memory, the data
// folder and the cloud end in agreement, and nothing is ever paid twice.
#include "frontend/online_ports.h"
#include "frontend/shop.h"
#include "online_fixture.h"
#include "playerdata/local_user_dt_system.h"

namespace lx::testing {
namespace {

using cloud::local::FaultKind;

class ShopPurchase : public OnlineTest {
 protected:
  // Song 2 (2000) and lane gear 1 (500) at a 0.2 bundle discount: 2000 Disc.
  static ShopProductDt Shop() {
    ShopProductDt s;
    ShopProduct p;
    p.tabs = {300};
    p.price_type = 2;
    p.allow_partial_discount = true;
    p.discount_rate = 0.2f;
    p.Items = {{0, 2, 2000}, {10, 1, 500}};
    s.ShopProducts.push_back(p);
    return s;
  }
  frontend::ShopContext Context(Device& d) {
    frontend::ShopContext c;
    c.main = &d.sync->userMainData;
    c.shop = &shop;
    return c;
  }
  std::string Ready(Device& d, int32_t disc) {
    const std::string uid = Guest(d);
    EXPECT_EQ(LoadMain(d), LoadOutcome::NotFound);
    d.sync->userMainData.EnsureWallet().disc = disc;
    d.sync->SaveLocalData();
    EXPECT_TRUE(SaveMain(d));
    return uid;
  }
  // Taps buy and waits for the answer (past the deadline when the cloud stays silent).
  std::optional<bool> Buy(Device& d, frontend::UnlockShopProduct& popup) {
    frontend::ManagedPlayerData data(*d.sync, *d.auth, [this] { return h.clock.now; });
    std::optional<bool> ok;
    if (!popup.OnClickPurchase(data, [&](bool b) { ok = b; })) return std::nullopt;
    Pump();
    if (!ok) PassDeadline();
    PumpUntil([&] { return ok.has_value(); });
    return ok;
  }
  struct Seen {
    int32_t disc = -1;
    bool song = false;
    bool gear = false;
    bool operator==(const Seen&) const = default;
  };
  static Seen Of(const Lx_UserMainDt& m) {
    Seen s;
    s.disc = m.wallet ? m.wallet->disc : -1;
    s.song = m.unlockState && m.unlockState->CheckUnlockedSongForTargetKey("0002");
    const auto* gears = m.items ? &m.items->LaneGears : nullptr;
    s.gear = gears && *gears && Lx_UserMainDt::IsItemOpened(&**gears, "0001");
    return s;
  }
  Seen Cloud(const std::string& uid) {
    auto v = CloudMain(uid);
    if (!v.ok()) return {};
    auto m = Lx_UserMainDt::ReadJson(v.value().dump());
    return m.ok() ? Of(m.value()) : Seen{};
  }

  ShopProductDt shop = Shop();
};

TEST_F(ShopPurchase, InjectedFailuresLeaveAllThreeInAgreementAndNeverChargeTwice) {
  struct Case {
    const char* what;
    FaultKind kind;
    bool lands;
    bool read_back_fails;  // the read that follows a failed write fails too
  };
  const Case cases[] = {
      {"fails", FaultKind::Fail, false, false},
      {"times out", FaultKind::Timeout, false, false},
      {"applied, answer lost", FaultKind::ApplyThenFail, true, false},
      {"applied, never answered", FaultKind::ApplyThenTimeout, true, false},
      {"applied unheard, read-back fails", FaultKind::ApplyThenFail, true, true},
  };
  const Seen before{5000, false, false};
  const Seen bought{3000, true, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& d = NewDevice(std::string("dev-") + c.what);
    const std::string uid = Ready(d, 5000);
    frontend::UnlockShopProduct popup;
    popup.SetPopupDetails(shop.ShopProducts[0], Context(d));
    ASSERT_EQ(popup.View().price_value, 2000);
    ASSERT_TRUE(popup.View().purchase_visible);

    d.backend->Faults().Add({"rt.update", "Lx_Users/" + uid, c.kind});
    if (c.read_back_fails) d.backend->Faults().Add({"rt.get", "Lx_Users/" + uid, FaultKind::Fail, 3});
    EXPECT_EQ(Buy(d, popup), std::optional<bool>(false));
    EXPECT_EQ(Cloud(uid), c.lands ? bought : before);
    if (!c.read_back_fails) {
      EXPECT_EQ(Of(d.sync->userMainData), c.lands ? bought : before);
      EXPECT_EQ(Of(LocalUserDtSystem::LoadLocalUserMainDt()), c.lands ? bought : before);
    } else {
      // Memory could not follow the cloud yet; it still shows the old state.
      EXPECT_EQ(Of(d.sync->userMainData), before);
    }

    // The player opens the popup again and taps buy, with the cloud working again.
    popup.SetPopupDetails(shop.ShopProducts[0], Context(d));
    if (c.lands && !c.read_back_fails) {
      EXPECT_TRUE(popup.View().all_obtained);  // memory follows the cloud: nothing to buy
      EXPECT_FALSE(Buy(d, popup).has_value());
    } else {
      // Either it never landed, or memory is behind and the same purchase's mark shows the
      // cloud already has it: either way it is paid once.
      EXPECT_EQ(Buy(d, popup), std::optional<bool>(true));
    }
    EXPECT_EQ(Cloud(uid), bought);
    EXPECT_EQ(Of(d.sync->userMainData), bought);
    EXPECT_EQ(Of(LocalUserDtSystem::LoadLocalUserMainDt()), bought);
  }
}

TEST_F(ShopPurchase, ObtainTimesAreKeptInMemoryFilesAndCloud) {
  auto& d = NewDevice("dev-a");
  const std::string uid = Ready(d, 2000);
  h.clock.now += 60000;
  frontend::UnlockShopProduct popup;
  popup.SetPopupDetails(shop.ShopProducts[0], Context(d));
  ASSERT_TRUE(popup.View().affordable);  // exactly the balance
  EXPECT_EQ(Buy(d, popup), std::optional<bool>(true));
  const int64_t t = h.clock.now;
  EXPECT_EQ(d.sync->userMainData.wallet->disc, 0);
  EXPECT_EQ(d.sync->userMainData.items->LaneGears->find("0001")->open_time, t);
  const Lx_UserMainDt local = LocalUserDtSystem::LoadLocalUserMainDt();
  EXPECT_EQ(local.items->LaneGears->find("0001")->open_time, t);
  auto cloud = CloudMain(uid);
  ASSERT_TRUE(cloud.ok());
  EXPECT_EQ(cloud.value()["items"]["LaneGears"]["0001"]["open_time"], t);  // the server's clock
  EXPECT_EQ(cloud.value()["wallet"]["disc"], 0);
}

}  // namespace
}  // namespace lx::testing
