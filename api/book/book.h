/*
 * Gathers the book handlers of the back office, the reader app, the cover upload and the shelf
 * into one interface, each turning a request struct into an fw::Result of its response. The shelf,
 * history and cover methods are declared again, with the same signatures, in IBookShelfV1 and
 * ICoverImageV1. No inheritance links these interfaces, so a signature has to change in both
 * places; a class that derives from both can meet both with a single override.
 */
#pragma once

#include "api/book/v1/book.h"
#include "api/book/v1/book_app.h"
#include "api/book/v1/cover_image.h"
#include "api/book/v1/shelf.h"
#include "framework/core/context.h"

namespace api::book {

// One method per book route.
class IBookV1 {
 public:
  virtual ~IBookV1() = default;
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const = 0;
  virtual fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
  // The featured, recommended and hot flags have a setter each. A call carries the value of one
  // flag only, so it can't bring along a stale value for the others.
  virtual fw::Result<v1::BookSetFeaturedRes> BookSetFeatured(
      const fw::Ctx& ctx, const v1::BookSetFeaturedReq& req) const = 0;
  virtual fw::Result<v1::BookSetRecommendedRes> BookSetRecommended(
      const fw::Ctx& ctx, const v1::BookSetRecommendedReq& req) const = 0;
  virtual fw::Result<v1::BookSetHotRes> BookSetHot(const fw::Ctx& ctx,
                                                   const v1::BookSetHotReq& req) const = 0;
  virtual fw::Result<v1::BookCoverImageRes> BookCoverImage(
      const fw::Ctx& ctx, const v1::BookCoverImageReq& req) const = 0;
  virtual fw::Result<v1::AppListRes> AppList(const fw::Ctx& ctx,
                                             const v1::AppListReq& req) const = 0;
  virtual fw::Result<v1::AppDetailRes> AppDetail(const fw::Ctx& ctx,
                                                 const v1::AppDetailReq& req) const = 0;
  virtual fw::Result<v1::AppRateRes> AppRate(const fw::Ctx& ctx,
                                             const v1::AppRateReq& req) const = 0;
  virtual fw::Result<v1::MyListRes> MyList(const fw::Ctx& ctx, const v1::MyListReq& req) const = 0;
  virtual fw::Result<v1::HistoryRemoveRes> HistoryRemove(const fw::Ctx& ctx,
                                                         const v1::HistoryRemoveReq& req) const = 0;
  virtual fw::Result<v1::ShelfAddRes> ShelfAdd(const fw::Ctx& ctx,
                                               const v1::ShelfAddReq& req) const = 0;
  virtual fw::Result<v1::ShelfRemoveRes> ShelfRemove(const fw::Ctx& ctx,
                                                     const v1::ShelfRemoveReq& req) const = 0;
};

}  // namespace api::book
