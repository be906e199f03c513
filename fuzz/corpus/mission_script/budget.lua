function init() setup_radio('hq', 'HQ', 'green') for i = 1, 10 do start_timer('t' .. i, 0, 'h') setup_timer('t' .. i, 'caption ' .. i) add_radio('hq', 'line ' .. i) end end
function h(n) set_active('z', false) set_active('z') set_active('y') set_path('a', 'p') set_path('a', 'e') start_timer(n, 1, 'h') print(n, get_height('a'), get_pos('p', 3).x) if n == 't3' then while true do end end end
