// The statistics dialog over the counts of app/statistics.hpp.
#include "app/statistics_dialog.hpp"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/statistics.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"

namespace velmora {

// The counts are taken once, before the dialog is built, so the report shows the source as it was
// at this call.
void show_statistics_dialog(wxWindow* parent, std::u32string_view source) {
  const std::u32string report = statistics_report(count_statistics(source));
  wxDialog dialog(parent, wxID_ANY, "Document statistics", wxDefaultPosition, wxSize(500, 300));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // setname gives the field the name a screen reader announces. Being read-only, the field lets
  // the caret move line by line but rejects edits.
  auto* text = setname(new wxTextCtrl(&dialog, wxID_ANY, wxsupport::to_wx(report), wxDefaultPosition,
                                      wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2),
                       "Document statistics. Read only multiline text.");
  sizer->Add(text, 1, wxEXPAND | wxALL, 10);
  // wxID_OK: the dialog's standard handling ends the modal loop.
  sizer->Add(new wxButton(&dialog, wxID_OK, "Close"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  dialog.SetSizer(sizer);
  // Focus goes to the report rather than the button, so it is read first.
  text->SetFocus();
  // The dialog lives on the stack and is destroyed when ShowModal returns after Close.
  dialog.ShowModal();
}

}  // namespace velmora
