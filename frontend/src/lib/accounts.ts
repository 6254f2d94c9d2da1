// Placeholder addresses: the guest account's, and the domain that marks local-account and
// guest placeholders. They are shown, but never used as a contact address.
export const kGuestEmail = "guest@lumora.local";
const kPlaceholderDomains = ["@lumora.local"];

export function isPlaceholderEmail(email: string): boolean {
  const lower = email.trim().toLowerCase();
  return kPlaceholderDomains.some((d) => lower.endsWith(d));
}
