/*
 * Connects the book routes to several services: catalogue calls go to Book, cover uploads to
 * Upload, shelf changes to Bookshelve and history removal to UserReadHistory. Identity travels in
 * two forms. Adding, deleting and flagging a book pass CallerOf, role and id together, so the
 * service can decide per book; reader routes pass ReaderId, which is 0 for an administrator.
 * Service errors are returned unchanged.
 */
#pragma once

#include "api/book/book.h"
#include "internal/service/registry.h"

namespace controller::book {

namespace v1 = api::book::v1;

// Keeps no state between requests beyond the registry reference, and its route methods are const,
// so whatever changes does so inside the services.
class ControllerV1 final : public api::book::IBookV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const override;
  fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const override;
  fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const override;
  fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const override;
  fw::Result<v1::BookSetFeaturedRes> BookSetFeatured(
      const fw::Ctx& ctx, const v1::BookSetFeaturedReq& req) const override;
  fw::Result<v1::BookSetRecommendedRes> BookSetRecommended(
      const fw::Ctx& ctx, const v1::BookSetRecommendedReq& req) const override;
  fw::Result<v1::BookSetHotRes> BookSetHot(const fw::Ctx& ctx,
                                           const v1::BookSetHotReq& req) const override;
  fw::Result<v1::BookCoverImageRes> BookCoverImage(const fw::Ctx& ctx,
                                                   const v1::BookCoverImageReq& req) const override;
  fw::Result<v1::AppListRes> AppList(const fw::Ctx& ctx, const v1::AppListReq& req) const override;
  fw::Result<v1::AppDetailRes> AppDetail(const fw::Ctx& ctx,
                                         const v1::AppDetailReq& req) const override;
  fw::Result<v1::AppRateRes> AppRate(const fw::Ctx& ctx, const v1::AppRateReq& req) const override;
  fw::Result<v1::MyListRes> MyList(const fw::Ctx& ctx, const v1::MyListReq& req) const override;

  fw::Result<v1::HistoryRemoveRes> HistoryRemove(const fw::Ctx& ctx,
                                                 const v1::HistoryRemoveReq& req) const override;
  fw::Result<v1::ShelfAddRes> ShelfAdd(const fw::Ctx& ctx,
                                       const v1::ShelfAddReq& req) const override;
  fw::Result<v1::ShelfRemoveRes> ShelfRemove(const fw::Ctx& ctx,
                                             const v1::ShelfRemoveReq& req) const override;

 private:
  // The registry is borrowed, not copied; destroying it before this controller would leave the
  // reference dangling.
  const service::Registry& services_;
};

}  // namespace controller::book
