#pragma once

// The readable description of a customisation file: an XML tree of groups and
// typed values, with byte blocks kept in files beside it.
//
//   <Customisation>
//       <String Name="ConfigFile" Value="~/.config/qiv/config.xml" />
//       <Group Name="Skin" Type="optional type text">
//           <Binary Name="Logo" File="Skin/Logo.png" />
//           <StringList Name="Sizes" Selected="1">
//               <Item Value="small" />
//               <Item Value="large" />
//           </StringList>
//       </Group>
//   </Customisation>
//
// Value elements: Bool (true/false), Int32, Int64, Float, Double, String,
// StringList (Item children, optional Selected index) and Binary (optional
// File, relative to the description's folder). Every entry has a Name and an
// optional Type text. The dump writes values before groups, as the file
// holds them, and names block files after the entry's path, so a description
// in that layout (and in TinyXML's print layout) dumps back to itself.

#include <string>

namespace OEM {
class Group;
}

namespace OEMDescription {

// Fills the (empty) root from the description file; false with a message
// naming the file and line on any error.
bool compile(const std::string& descriptionPath, OEM::Group& root, std::string& error);

// Writes the description of the tree and its block files; false with a
// message on any error.
bool dump(const OEM::Group& root, const std::string& descriptionPath, std::string& error);

// Whole-file helpers over Files::File.
bool readFile(const std::string& path, std::string& bytes);
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace OEMDescription
