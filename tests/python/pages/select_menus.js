// Selects a page uses as menus, set up in `root` (a document or a shadow
// root): each named select of `menus` puts the option chosen where `put`
// says and goes back to its placeholder: 'chip' adds it as a chip to the
// filters, 'alert' says in an alert that it is not offered, 'say' writes
// the line its select's data-say gives (with {} for the option) into a
// plain line beside it, 'none' shows nothing. Each select's changes are counted in `counts`.
window.makeMenus = (root, menus, counts) => {
  const doc = root.ownerDocument || root;
  const chips = root.querySelector('.chips');
  for (const [id, put] of Object.entries(menus)) {
    const select = root.querySelector('#' + id);
    select.addEventListener('change', () => {
      const text = select.selectedOptions[0] ? select.selectedOptions[0].text : '';
      counts[id] = (counts[id] || 0) + 1;
      if (put === 'chip') {
        const chip = doc.createElement('span');
        chip.className = 'chip';
        chip.textContent = text + ' ×';
        chips.append(chip);
      } else if (put === 'say') {
        select.parentElement.querySelector('.say').textContent = select.dataset.say.replace('{}', text);
      } else if (put === 'alert') {
        const alert = root.querySelector('.alert');
        alert.setAttribute('role', 'alert');
        alert.textContent = text + ' is not offered here';
      }
      select.selectedIndex = 0;
    });
  }
};
