#pragma once

// Managers with translations made in code, for the expansion and lookup tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "TranslationManager.h"

namespace TranslationTest {

using StringList = std::initializer_list<std::pair<const char*, const char*>>;

// Adds a translation of the ISO codes with the strings; the parent defaults
// as in a file: the language when there is a country.
inline Translation::Translation* addTranslation(Translation::TranslationManager& manager,
                                                const std::string& language, const std::string& country,
                                                StringList strings, const char* parentID = nullptr) {
  Translation::TranslationDescription description(language, "Name", "Name");
  description.ISOCountryID = country;
  description.ID = country.empty() ? language : language + "/" + country;
  description.ParentID = parentID != nullptr ? parentID : country.empty() ? "" : language;
  EXPECT_TRUE(manager.addTranslation(description));
  Translation::Translation* translation = manager.getTranslation(description.ID);
  for (const auto& entry : strings)
    EXPECT_TRUE(translation->setString(entry.first, entry.second)) << entry.first;
  return translation;
}

}  // namespace TranslationTest
