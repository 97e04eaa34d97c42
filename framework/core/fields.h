// Field declarations of records: a record lists its fields once, through a static Fields()
// returning a tuple of FieldDecl, and every layer that needs the shape (binding, validation,
// the JSON answer, the API document) reads the same list. This header carries no binding or
// JSON machinery, so records of any layer can declare their fields.
#pragma once

namespace fw {

// One field of a record: its JSON key, the member it fills, its validation rules ("required",
// "required#wording", "in:a,b", "same:field", joined by "|") and its description.
template <class Rec, class T>
struct FieldDecl {
  using Record = Rec;
  using Type = T;
  const char* json;
  T Rec::*member;
  const char* rules;
  const char* dc;
};

template <class Rec, class T>
constexpr FieldDecl<Rec, T> Field(const char* json, T Rec::*member, const char* rules,
                                  const char* dc) {
  return FieldDecl<Rec, T>{json, member, rules, dc};
}

// A record: a type with a static Fields() declaration.
template <class T>
concept Record = requires {
  T::Fields();
};

}  // namespace fw
