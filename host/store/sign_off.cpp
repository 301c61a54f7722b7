// The store's settings, and PAM's answer to a login's password.
#include "host/store/sign_off.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace qevstore {
namespace {

// PAM asks; the one answer it gets for a hidden prompt is the password.
// Answers are allocated with malloc: PAM frees them.
int answer(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0) return PAM_CONV_ERR;
  // calloc zeroes the replies, so a message that asks for nothing keeps a null answer and a return
  // code of 0.
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  const std::string& password = *static_cast<const std::string*>(data);
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    // Prompts with echo and without both get the password, each as a copy of its own because PAM
    // frees every reply separately.
    if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) replies[i].resp = strdup(password.c_str());
  }
  *responses = replies;
  return PAM_SUCCESS;
}

}  // namespace

bool storeSetting(qev::db::Connection& store, const std::string& key, std::string* value, std::string* error) {
  qev::db::Rows rows;
  // A key without a row and a row with a null value both read as "", so callers cannot tell them
  // apart.
  if (!store.query("select chr_value from store_setting where chr_key = ?", {key}, &rows, error)) return false;
  *value = rows.empty() ? "" : rows[0][0].value_or("");
  return true;
}

bool setStoreSetting(qev::db::Connection& store, const std::string& key, const std::string& value,
                     std::string* error) {
  // Deleting and then inserting sets the value whether or not the key was there; the transaction
  // keeps the two together, so the old value is not lost without the new one.
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  if (!store.exec("delete from store_setting where chr_key = ?", {key}, error) ||
      !store.exec("insert into store_setting(chr_key, chr_value) values(?, ?)", {key, value}, error))
    return false;
  if (!transaction.commit()) {
    *error = "the store refused to commit the setting";
    return false;
  }
  return true;
}

bool signOffRequired(qev::db::Connection& store, bool* required, std::string* error) {
  // Only the exact text "1" turns sign-off on; an unset key, "0" or "yes" leaves it off.
  std::string value;
  if (!storeSetting(store, kSignOffSetting, &value, error)) return false;
  *required = value == "1";
  return true;
}

bool checkPamPassword(const std::string& service, const char* confDir, const std::string& login,
                      const std::string& password, std::string* error) {
  // PAM hands this pointer back to answer, which only reads through it; the cast is there because
  // the field is not const. password outlives the handle, which ends below.
  const struct pam_conv conversation = {answer, const_cast<std::string*>(&password)};
  pam_handle_t* handle = nullptr;
  int rc = pam_start_confdir(service.c_str(), login.c_str(), &conversation, confDir, &handle);
  if (rc != PAM_SUCCESS) {
    *error = std::string("PAM cannot start: ") + pam_strerror(handle, rc);
    return false;
  }
  rc = pam_authenticate(handle, PAM_SILENT);
  // A right password is not enough: the account must also be allowed in, so an expired one is
  // refused here.
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT);
  // The text is fetched before pam_end, which releases the handle it is asked with.
  if (rc != PAM_SUCCESS) *error = std::string("the password of ") + login + " was not accepted: " + pam_strerror(handle, rc);
  pam_end(handle, rc);
  return rc == PAM_SUCCESS;
}

}  // namespace qevstore
